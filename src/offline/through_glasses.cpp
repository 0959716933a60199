#include "offline/through_glasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "filter/renderer.h"

namespace quillane {

namespace {

// The byte of colour channel c in a blue, green, red, alpha pixel.
int byteOf(int channel) { return 2 - channel; }

std::uint8_t leakedGrey(float passLight, float solverLight, float leak) {
    const float y = passLight + leak * solverLight;
    const float v = Renderer::encoded(y) * 255.0f;
    return std::uint8_t(std::clamp(std::round(v), 0.0f, 255.0f));
}

}  // namespace

void seeThroughGlasses(std::span<std::uint8_t> pixels, const FilterSettings& settings) {
    const int pass = byteOf(settings.glasses.passChannel());
    const auto channels = settings.glasses.equalBrightnessChannels();
    const bool leaks = channels && settings.lensLeak > 0;
    const int solver = channels ? byteOf(channels->solver) : pass;
    // light() of every byte value, computed once: the same numbers as per pixel, far faster.
    std::array<float, 256> light{};
    for (int b = 0; b < 256; ++b) light[b] = Renderer::light(float(b) / 255.0f);
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        std::uint8_t* p = pixels.data() + i;
        const std::uint8_t grey = leaks ? leakedGrey(light[p[pass]], light[p[solver]], settings.lensLeak) : p[pass];
        p[0] = p[1] = p[2] = grey;
        p[3] = 255;
    }
}

std::string throughGlassesPath(const std::string& output) {
    const std::filesystem::path path(output);
    return (path.parent_path() / (path.stem().string() + "-through-glasses.png")).string();
}

}  // namespace quillane
