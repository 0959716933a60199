#include "platform/page_buffer.h"

#include <sys/mman.h>

#include <utility>

namespace quillane {

PageBuffer::PageBuffer(std::size_t size) {
    if (size == 0) return;
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
#ifdef MADV_HUGEPAGE
    madvise(pages, size, MADV_HUGEPAGE);
#endif
    data_ = static_cast<std::uint8_t*>(pages);
    size_ = size;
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
