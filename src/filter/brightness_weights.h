#pragma once

#include <array>

namespace quillane {

// Brightness that a display's red, green and blue primaries add at full strength.
using Weights = std::array<float, 3>;

struct BrightnessWeights {
    BrightnessWeights() = delete;
    static constexpr Weights sRGB{0.2126f, 0.7152f, 0.0722f};
    static constexpr Weights displayP3{0.229f, 0.6917f, 0.0793f};
};

}  // namespace quillane
