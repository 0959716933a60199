/*
 * Makes, compares and stores the pictures the tests work on. The synthetic ones come from a
 * generator seeded by the caller, so a failing test can be repeated with the same bytes, and the
 * reference picture comes from calling the filter program's fragment function once for each target
 * pixel. Qt reads and writes the image files, and every function keeps to the layout of Pixels, so
 * results can be compared byte by byte.
 */
#include "support/images.h"

#include "platform/cpu/draw.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace quillane::test {

Pixels randomPixels(int width, int height, unsigned seed) {
    Pixels pixels{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    std::mt19937 random(seed);
    // Every fourth byte is alpha and stays 255; the generator advances for the colour bytes alone.
    for (std::size_t i = 0; i < pixels.bytes.size(); ++i) pixels.bytes[i] = i % 4 == 3 ? 255 : random() & 0xFF;
    return pixels;
}

Pixels randomTranslucentPixels(int width, int height, unsigned seed) {
    Pixels pixels{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < pixels.bytes.size(); i += 4) {
        const unsigned alpha = random() & 0xFF;
        // Premultiplied colour may not exceed its alpha, hence the remainder by alpha + 1: alpha
        // 100 gives 0 to 100, and alpha 0 gives 0 without a division by zero.
        for (int c = 0; c < 3; ++c) pixels.bytes[i + c] = std::uint8_t(random() % (alpha + 1));
        pixels.bytes[i + 3] = std::uint8_t(alpha);
    }
    return pixels;
}

Pixels pagePixels(int width, int height, unsigned seed) {
    Pixels page = randomPixels(width, height, seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The pattern repeats every 40 rows: text in rows 0–5 and 20–25, a box in 28–33, noise
            // in 34–39 and white between. A letter is 6 pixels wide with a gap of 3.
            const bool noise = y % 40 >= 34, text = y % 20 < 6 && x % 9 < 6, box = y % 40 >= 28 && y % 40 < 34;
            if (noise) continue;
            // The box is a ramp from left to right: at width 100, column 50 gets 127 and column 99
            // gets 252. Only three bytes are filled below, so alpha keeps its 255.
            const std::uint8_t v = text ? 0 : box ? std::uint8_t(x * 255 / width) : 255;
            std::fill(page.at(x, y), page.at(x, y) + 3, v);
        }
    }
    return page;
}

testing::AssertionResult withinOneStep(const Pixels& actual, const Pixels& expected) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return testing::AssertionFailure() << actual.width << "x" << actual.height << " instead of " << expected.width
                                           << "x" << expected.height;
    }
    for (std::size_t i = 0; i < actual.bytes.size(); ++i) {
        if (std::abs(int(actual.bytes[i]) - int(expected.bytes[i])) > 1) {
            // Four bytes make a pixel: at width 10, byte 57 belongs to pixel 14, reported as (4,
            // 1) byte 1, its green.
            const std::size_t pixel = i / 4;
            return testing::AssertionFailure() << "pixel (" << pixel % actual.width << ", " << pixel / actual.width
                                               << ") byte " << i % 4 << " is " << int(actual.bytes[i]) << ", not "
                                               << int(expected.bytes[i]);
        }
    }
    return testing::AssertionSuccess();
}

Pixels referenceRender(const Pixels& source, int targetWidth, int targetHeight, const program::Uniforms& uniforms) {
    const metal::texture2d<float> screen(source.bytes.data(), source.width, source.height, std::size_t(source.width) * 4);
    Pixels target{targetWidth, targetHeight, std::vector<std::uint8_t>(std::size_t(targetWidth) * targetHeight * 4)};
    for (int y = 0; y < targetHeight; ++y) {
        for (int x = 0; x < targetWidth; ++x) {
            program::VertexOut in;
            // Sampling is at pixel centres, as a GPU rasterises. Since uv is a fraction of the
            // target, a target of another size shows the whole source scaled: at width 4 the first
            // column has u = 0.125.
            in.position = {x + 0.5f, y + 0.5f, 0.0f, 1.0f};
            in.uv = {(x + 0.5f) / targetWidth, (y + 0.5f) / targetHeight};
            const metal::float4 c = program::fragmentMain(in, screen, uniforms);
            std::uint8_t* p = target.at(x, y);
            // The program gives red, green, blue, alpha in x to w; the bytes start with blue, so x
            // and z change places.
            p[0] = cpu::unorm8(c.z);
            p[1] = cpu::unorm8(c.y);
            p[2] = cpu::unorm8(c.x);
            p[3] = cpu::unorm8(c.w);
        }
    }
    return target;
}

void savePNG(const Pixels& pixels, const std::string& path) {
    // QImage borrows these bytes without copying them, so the pixels have to outlive it, as they
    // do here.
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

void keepForTheReadme(const Pixels& picture, const std::string& name) {
    if (const char* folder = std::getenv("QUILLANE_TEST_SCREENSHOTS")) savePNG(picture, std::string(folder) + "/" + name);
}

std::string temporaryDirectory() {
    // mkdtemp writes the final name over the six X's, so it needs a string of its own that it may
    // change.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    return pattern;
}

}  // namespace quillane::test
