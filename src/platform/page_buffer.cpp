#include "platform/page_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

namespace quillane {

namespace {

constexpr std::size_t smallPage = 4096;
constexpr std::size_t hugePage = std::size_t(2) << 20;

std::uintptr_t roundUp(std::uintptr_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

PageBuffer::PageBuffer(std::size_t size) {
    if (size == 0) return;
    // Mapped with room to spare and trimmed to start on a huge page's boundary, so that every
    // whole huge page in it can be one.
    const std::size_t length = roundUp(size, smallPage), mapped = length + hugePage;
    void* pages = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    const auto start = reinterpret_cast<std::uintptr_t>(pages), aligned = roundUp(start, hugePage);
    if (aligned > start) munmap(pages, aligned - start);
    if (start + mapped > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), start + mapped - aligned - length);
    data_ = reinterpret_cast<std::uint8_t*>(aligned);
    size_ = size;
#ifdef MADV_HUGEPAGE
    madvise(data_, length, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    // Every byte is about to be written: one call maps all the pages, rather than a fault each.
    madvise(data_, length, MADV_POPULATE_WRITE);
#endif
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

PageBuffer::~PageBuffer() {
    if (data_) munmap(data_, size_);
}

}  // namespace quillane
