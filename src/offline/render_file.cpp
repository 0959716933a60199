#include "offline/render_file.h"

#include <future>

#include "filter/renderer.h"
#include "offline/render_options.h"
#include "offline/through_glasses.h"
#include "platform/files.h"
#include "platform/image_files.h"
#include "platform/page_buffer.h"

namespace quillane {

namespace {

// The zero-filled pixel buffer of an image, or none when it is too large to hold.
std::optional<PageBuffer> makeBuffer(int width, int height) {
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (width <= 0 || height <= 0 || bytes > image_files::maximumBufferBytes) return std::nullopt;
    PageBuffer buffer(bytes);
    if (buffer.empty()) return std::nullopt;
    return buffer;
}

using Encoded = std::optional<std::vector<std::uint8_t>>;

// What a wearer of the glasses sees, as PNG bytes.
Encoded encodeThroughGlasses(const PageBuffer& filtered, int width, int height, const FilterSettings& settings) {
    PageBuffer grey(std::size_t(width) * height);
    if (grey.empty()) return std::nullopt;
    seeThroughGlasses(filtered.bytes(), grey.bytes(), settings);
    return image_files::encodeGreyPNG(grey.bytes(), width, height);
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
    if (!buffer) return std::unexpected(renderError("can't decode " + input));
    if (!image->draw(buffer->bytes())) return std::unexpected(renderError("can't read " + input));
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

    // Both pictures are encoded at once, on two cores. Both files are written beside their
    // destinations before either is put in place, so that a failure changes neither.
    const std::string glassesPath = throughGlassesPath(output);
    auto glasses = std::async(std::launch::async, encodeThroughGlasses, std::cref(*buffer), width, height, *settings);
    const Encoded filtered = image_files::encodePNG(buffer->bytes(), width, height);
    if (!filtered) return std::unexpected(renderError("can't encode " + output));
    auto filteredFile = files::PendingFile::write(output, *filtered);
    if (!filteredFile) return std::unexpected(filteredFile.error());
    const Encoded seen = glasses.get();
    if (!seen) return std::unexpected(renderError("can't encode " + glassesPath));
    auto glassesFile = files::PendingFile::write(glassesPath, *seen);
    if (!glassesFile) return std::unexpected(glassesFile.error());
    if (auto replaced = filteredFile->replace(); !replaced) return replaced;
    return glassesFile->replace();
}

}  // namespace quillane
