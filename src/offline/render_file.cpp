#include "offline/render_file.h"

#include <new>

#include "filter/renderer.h"
#include "offline/render_options.h"
#include "offline/through_glasses.h"
#include "platform/files.h"
#include "platform/image_files.h"

namespace quillane {

namespace {

// The zero-filled pixel buffer of an image, or none when it is too large to hold.
std::optional<std::vector<std::uint8_t>> makeBuffer(int width, int height) {
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (width <= 0 || height <= 0 || bytes > image_files::maximumBufferBytes) return std::nullopt;
    try {
        return std::vector<std::uint8_t>(bytes);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::expected<void, Error> writePNG(const std::vector<std::uint8_t>& buffer, int width, int height,
                                    const std::string& path) {
    auto png = image_files::encodePNG(buffer, width, height);
    if (!png) return std::unexpected(renderError("can't encode " + path));
    return files::writeFile(path, *png);
}

}  // namespace

std::expected<void, Error> renderFile(const std::string& input, const std::string& output,
                                      const std::vector<std::string>& options) {
    const auto settings = parseOptions(options);
    if (!settings) return std::unexpected(settings.error());

    auto image = image_files::open(input);
    if (!image) return std::unexpected(renderError("can't read " + input));
    const int width = image->width(), height = image->height();
    auto buffer = makeBuffer(width, height);
    if (!buffer || !image->draw(*buffer)) return std::unexpected(renderError("can't decode " + input));
    image.reset();

    auto renderer = Renderer::make();
    if (!renderer) return std::unexpected(renderer.error());

    auto descriptor = gpu::TextureDescriptor::texture2D(Renderer::pixelFormat, width, height, false);
    descriptor.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
    auto source = (*renderer)->device()->newTexture(descriptor);
    auto target = source ? (*renderer)->device()->newTexture(descriptor) : nullptr;
    if (!target) return std::unexpected(renderError("no texture"));

    const gpu::Region whole{0, 0, width, height};
    const std::size_t bytesPerRow = std::size_t(width) * 4;
    source->replaceRegion(whole, 0, buffer->data(), bytesPerRow);
    // Point size 2 gives the dots the size they have on a display of backing scale 2.
    (*renderer)->render(source, target, *settings, 2.0f, BrightnessWeights::sRGB, nullptr, true, nullptr);
    target->getBytes(buffer->data(), bytesPerRow, whole, 0);
    source.reset();
    target.reset();

    if (auto written = writePNG(*buffer, width, height, output); !written) return written;
    seeThroughGlasses(*buffer, *settings);
    return writePNG(*buffer, width, height, throughGlassesPath(output));
}

}  // namespace quillane
