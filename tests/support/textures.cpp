#include "support/textures.h"

namespace quillane::test {

std::shared_ptr<gpu::Texture> makeTexture(gpu::Device& device, const Pixels& pixels) {
    auto descriptor = gpu::TextureDescriptor::texture2D(Renderer::pixelFormat, pixels.width, pixels.height, false);
    descriptor.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
    auto texture = device.newTexture(descriptor);
    texture->replaceRegion({0, 0, pixels.width, pixels.height}, 0, pixels.bytes.data(), std::size_t(pixels.width) * 4);
    return texture;
}

Pixels readTexture(const gpu::Texture& texture) {
    Pixels pixels{texture.width(), texture.height(),
                  std::vector<std::uint8_t>(std::size_t(texture.width()) * texture.height() * 4)};
    texture.getBytes(pixels.bytes.data(), std::size_t(texture.width()) * 4, {0, 0, texture.width(), texture.height()}, 0);
    return pixels;
}

Pixels renderOffline(const Renderer& renderer, const Pixels& source, const FilterSettings& settings, float pointSize,
                     const Weights& weights) {
    auto target = makeTexture(*renderer.device(), source);
    renderer.render(makeTexture(*renderer.device(), source), target, settings, pointSize, weights, nullptr, true,
                    nullptr);
    return readTexture(*target);
}

}  // namespace quillane::test
