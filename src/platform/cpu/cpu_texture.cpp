#include "platform/cpu/cpu_texture.h"

#include <cstring>

namespace quillane::cpu {

namespace {

bool valid(const gpu::TextureDescriptor& d) {
    return d.pixelFormat == gpu::PixelFormat::bgra8Unorm && !d.mipmapped && d.width > 0 && d.height > 0 &&
           d.width <= CpuTexture::maximumSide && d.height <= CpuTexture::maximumSide;
}

// Copies `rows` rows of `rowBytes` bytes between two strided blocks.
void copyRows(std::uint8_t* to, std::size_t toStride, const std::uint8_t* from, std::size_t fromStride,
              std::size_t rowBytes, int rows) {
    for (int row = 0; row < rows; ++row) std::memcpy(to + row * toStride, from + row * fromStride, rowBytes);
}

}  // namespace

std::shared_ptr<CpuTexture> CpuTexture::make(const gpu::TextureDescriptor& descriptor) {
    if (!valid(descriptor)) return nullptr;
    PageBuffer storage(std::size_t(descriptor.width) * descriptor.height * 4);
    if (storage.empty()) return nullptr;
    return std::shared_ptr<CpuTexture>(new CpuTexture(descriptor, std::move(storage)));
}

std::shared_ptr<CpuTexture> CpuTexture::make(const gpu::TextureDescriptor& descriptor,
                                             std::shared_ptr<Surface> surface) {
    if (!valid(descriptor) || !surface || descriptor.width > surface->width() ||
        descriptor.height > surface->height()) {
        return nullptr;
    }
    return std::shared_ptr<CpuTexture>(new CpuTexture(descriptor, std::move(surface)));
}

CpuTexture::CpuTexture(const gpu::TextureDescriptor& descriptor, PageBuffer storage)
    : descriptor_(descriptor),
      storage_(std::move(storage)),
      bytes_(storage_.data()),
      bytesPerRow_(std::size_t(descriptor.width) * 4) {}

CpuTexture::CpuTexture(const gpu::TextureDescriptor& descriptor, std::shared_ptr<Surface> surface)
    : descriptor_(descriptor),
      surface_(std::move(surface)),
      bytes_(surface_->baseAddress()),
      bytesPerRow_(surface_->bytesPerRow()) {
    surface_->incrementUseCount();
}

CpuTexture::~CpuTexture() {
    if (surface_) surface_->decrementUseCount();
}

void CpuTexture::replaceRegion(gpu::Region region, int, const void* bytes, std::size_t bytesPerRow) {
    copyRows(bytes_ + std::size_t(region.y) * bytesPerRow_ + std::size_t(region.x) * 4, bytesPerRow_,
             static_cast<const std::uint8_t*>(bytes), bytesPerRow, std::size_t(region.width) * 4, region.height);
}

void CpuTexture::getBytes(void* bytes, std::size_t bytesPerRow, gpu::Region region, int) const {
    copyRows(static_cast<std::uint8_t*>(bytes), bytesPerRow,
             bytes_ + std::size_t(region.y) * bytesPerRow_ + std::size_t(region.x) * 4, bytesPerRow_,
             std::size_t(region.width) * 4, region.height);
}

}  // namespace quillane::cpu
