#pragma once

#include <lcms2.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace quillane::image_files {

// What a PNG file says of its colours, chunk by chunk.
struct ColourChunks {
    struct Chromaticities {
        double whiteX, whiteY, redX, redY, greenX, greenY, blueX, blueY;
    };
    const void* iccProfile = nullptr;
    std::size_t iccProfileSize = 0;
    bool sRGB = false;
    std::optional<Chromaticities> chromaticities;
    std::optional<double> gamma;  // the file's gamma: encoded = light ^ gamma
};

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The conversion of straight red, green, blue, alpha pixels (8 or 16 bits a sample) from the
// file's colours to sRGB, the alpha copied; null when they are sRGB already, or when the
// chunks describe nothing that can be converted.
Transform srgbTransform(const ColourChunks& chunks, bool sixteenBits);

}  // namespace quillane::image_files
