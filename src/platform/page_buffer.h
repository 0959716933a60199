#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillane {

// A large block of zero bytes straight from the system's pages, for pixels: taking fresh memory
// a small page at a time costs more than filtering it, so huge pages are asked for where the
// system has them. Owns its memory; moves, never copies.
class PageBuffer {
public:
    PageBuffer() = default;
    // `size` zero bytes, or an empty buffer when the system has not that much memory.
    explicit PageBuffer(std::size_t size);
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    ~PageBuffer();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<std::uint8_t> bytes() { return {data_, size_}; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quillane
