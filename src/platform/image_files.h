#pragma once

// Reading and writing image files: the only file formats the program touches.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace quillane::image_files {

// An image file that was opened and whose size is known; its pixels are not decoded yet.
class Image {
public:
    virtual ~Image() = default;
    // Pixel size, from the file's header.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Decodes the pixels into a width × height buffer of premultiplied blue, green, red,
    // alpha bytes (width × 4 bytes per row), converted to sRGB and composited over
    // transparent black; false when the pixels cannot be decoded.
    virtual bool draw(std::span<std::uint8_t> buffer) = 0;
};

// The largest image, in bytes of its pixel buffer, that is decoded at all.
inline constexpr std::size_t maximumBufferBytes = std::size_t(16384) * 16384 * 4;

// The image at `path`, or null when it cannot be read or is not an image.
std::unique_ptr<Image> open(const std::string& path);

// How hard the PNG encoder works: a zlib level (0–9) and a set of row filters.
struct PngSettings {
    int compressionLevel;
    int rowFilters;  // PNG_FILTER_* bits of libpng
};
// The setting used for the program's files: fast, for a modest size (see bench/README.md).
extern const PngSettings fastPng;

// The PNG bytes of a buffer laid out as Image::draw writes it, or none. A buffer whose every
// pixel is opaque is written without alpha.
std::optional<std::vector<std::uint8_t>> encodePNG(std::span<const std::uint8_t> buffer, int width, int height,
                                                   const PngSettings& settings = fastPng);
// The PNG bytes of an opaque grey picture, one byte per pixel, or none.
std::optional<std::vector<std::uint8_t>> encodeGreyPNG(std::span<const std::uint8_t> grey, int width, int height,
                                                       const PngSettings& settings = fastPng);

}  // namespace quillane::image_files
