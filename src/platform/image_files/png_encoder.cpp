// Writing PNG files with libpng.
#include <png.h>

#include <algorithm>
#include <vector>

#include "platform/image_files.h"

namespace quillane::image_files {

namespace {

enum class Layout {
    grey,                   // one byte a pixel
    opaque,                 // blue, green, red and an alpha of 255: written as red, green, blue
    premultipliedTranslucent,  // blue, green, red, alpha, premultiplied
};

struct Picture {
    std::span<const std::uint8_t> bytes;
    int width;
    int height;
    Layout layout;
    std::size_t rowBytes() const { return std::size_t(width) * (layout == Layout::grey ? 1 : 4); }
};

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Straight (not premultiplied) red, green, blue, alpha of one row.
void unpremultiplyRow(const std::uint8_t* from, std::uint8_t* to, int width) {
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
        const unsigned alpha = from[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = from[2 - c];
            to[c] = alpha == 255 || alpha == 0 ? std::uint8_t(v) : std::uint8_t(std::min(255u, (v * 255 + alpha / 2) / alpha));
        }
        to[3] = std::uint8_t(alpha);
    }
}

bool everyPixelIsOpaque(std::span<const std::uint8_t> buffer) {
    bool opaque = true;
    for (std::size_t i = 3; i < buffer.size(); i += 4) opaque &= buffer[i] == 255;
    return opaque;
}

int colourTypeOf(Layout layout) {
    switch (layout) {
        case Layout::grey: return PNG_COLOR_TYPE_GRAY;
        case Layout::opaque: return PNG_COLOR_TYPE_RGB;
        case Layout::premultipliedTranslucent: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
    return PNG_COLOR_TYPE_RGB_ALPHA;
}

// libpng reports failures by longjmp, so nothing here may need unwinding.
bool writePNG(png_structp png, png_infop info, const Picture& picture, const PngSettings& settings,
              std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& out) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, &out, appendToVector, nullptr);
    png_set_compression_level(png, settings.compressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.rowFilters);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, colourTypeOf(picture.layout),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (picture.layout == Layout::opaque) {
        // libpng itself drops the alpha byte and swaps blue and red, straight from the buffer.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        png_set_bgr(png);
    }
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* bytes = picture.bytes.data() + std::size_t(y) * picture.rowBytes();
        if (picture.layout == Layout::premultipliedTranslucent) {
            unpremultiplyRow(bytes, row.data(), picture.width);
            bytes = row.data();
        }
        png_write_row(png, bytes);
    }
    png_write_end(png, nullptr);
    return true;
}

std::optional<std::vector<std::uint8_t>> encode(const Picture& picture, const PngSettings& settings) {
    if (picture.width <= 0 || picture.height <= 0 || picture.bytes.size() < picture.rowBytes() * picture.height) {
        return std::nullopt;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<std::uint8_t> row(picture.layout == Layout::premultipliedTranslucent ? picture.rowBytes() : 0);
    std::vector<std::uint8_t> out;
    const bool written = info && writePNG(png, info, picture, settings, row, out);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written) return std::nullopt;
    return out;
}

}  // namespace

const PngSettings fastPng{1, PNG_FILTER_UP};

std::optional<std::vector<std::uint8_t>> encodePNG(std::span<const std::uint8_t> buffer, int width, int height,
                                                   const PngSettings& settings) {
    const Layout layout = everyPixelIsOpaque(buffer) ? Layout::opaque : Layout::premultipliedTranslucent;
    return encode({buffer, width, height, layout}, settings);
}

std::optional<std::vector<std::uint8_t>> encodeGreyPNG(std::span<const std::uint8_t> grey, int width, int height,
                                                       const PngSettings& settings) {
    return encode({grey, width, height, Layout::grey}, settings);
}

}  // namespace quillane::image_files
