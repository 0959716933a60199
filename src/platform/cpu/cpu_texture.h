#pragma once

#include <cstdint>
#include <memory>

#include "platform/gpu.h"
#include "platform/page_buffer.h"
#include "platform/surface.h"

namespace quillane::cpu {

// A texture in memory: its own, or a surface's shared without a copy.
class CpuTexture : public gpu::Texture {
public:
    // The largest side the device makes.
    static constexpr int maximumSide = 16384;

    // A zero-filled texture, or null when the description or memory does not allow one.
    static std::shared_ptr<CpuTexture> make(const gpu::TextureDescriptor& descriptor);
    // A texture over the surface's memory, or null when the surface is too small for it.
    static std::shared_ptr<CpuTexture> make(const gpu::TextureDescriptor& descriptor,
                                            std::shared_ptr<Surface> surface);

    ~CpuTexture() override;
    CpuTexture(const CpuTexture&) = delete;
    CpuTexture& operator=(const CpuTexture&) = delete;

    int width() const override { return descriptor_.width; }
    int height() const override { return descriptor_.height; }
    gpu::PixelFormat pixelFormat() const override { return descriptor_.pixelFormat; }
    void replaceRegion(gpu::Region region, int mipmapLevel, const void* bytes, std::size_t bytesPerRow) override;
    void getBytes(void* bytes, std::size_t bytesPerRow, gpu::Region region, int mipmapLevel) const override;

    std::uint8_t* bytes() { return bytes_; }
    const std::uint8_t* bytes() const { return bytes_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }

private:
    CpuTexture(const gpu::TextureDescriptor& descriptor, PageBuffer storage);
    CpuTexture(const gpu::TextureDescriptor& descriptor, std::shared_ptr<Surface> surface);

    gpu::TextureDescriptor descriptor_;
    PageBuffer storage_;
    std::shared_ptr<Surface> surface_;
    std::uint8_t* bytes_;
    std::size_t bytesPerRow_;
};

}  // namespace quillane::cpu
