#include "support/images.h"

#include "platform/cpu/draw.h"

#include <QImage>
#include <QImageReader>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace quillane::test {

Pixels randomPixels(int width, int height, unsigned seed) {
    Pixels pixels{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < pixels.bytes.size(); ++i) pixels.bytes[i] = i % 4 == 3 ? 255 : random() & 0xFF;
    return pixels;
}

Pixels referenceRender(const Pixels& source, int targetWidth, int targetHeight, const program::Uniforms& uniforms) {
    const metal::texture2d<float> screen(source.bytes.data(), source.width, source.height, std::size_t(source.width) * 4);
    Pixels target{targetWidth, targetHeight, std::vector<std::uint8_t>(std::size_t(targetWidth) * targetHeight * 4)};
    for (int y = 0; y < targetHeight; ++y) {
        for (int x = 0; x < targetWidth; ++x) {
            program::VertexOut in;
            in.position = {x + 0.5f, y + 0.5f, 0.0f, 1.0f};
            in.uv = {(x + 0.5f) / targetWidth, (y + 0.5f) / targetHeight};
            const metal::float4 c = program::fragmentMain(in, screen, uniforms);
            std::uint8_t* p = target.at(x, y);
            p[0] = cpu::unorm8(c.z);
            p[1] = cpu::unorm8(c.y);
            p[2] = cpu::unorm8(c.x);
            p[3] = cpu::unorm8(c.w);
        }
    }
    return target;
}

void savePNG(const Pixels& pixels, const std::string& path) {
    QImage image(pixels.bytes.data(), pixels.width, pixels.height, pixels.width * 4, QImage::Format_ARGB32_Premultiplied);
    if (!image.save(QString::fromStdString(path), "PNG")) throw std::runtime_error("cannot write " + path);
}

Pixels loadImage(const std::string& path) {
    QImage image = QImageReader(QString::fromStdString(path)).read();
    if (image.isNull()) throw std::runtime_error("cannot read " + path);
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    Pixels pixels{image.width(), image.height(), std::vector<std::uint8_t>(std::size_t(image.width()) * image.height() * 4)};
    for (int y = 0; y < image.height(); ++y) std::memcpy(pixels.at(0, y), image.constScanLine(y), std::size_t(image.width()) * 4);
    return pixels;
}

std::string temporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    return pattern;
}

}  // namespace quillane::test
