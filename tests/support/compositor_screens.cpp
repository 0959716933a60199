#include "support/compositor_screens.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "filter/renderer.h"
#include "support/images.h"
#include "support/textures.h"

namespace quillane::test {

Pixels filtered(const Pixels& picture, const FilterSettings& settings, float scale) {
    static const auto renderer = Renderer::make().value();
    return renderOffline(*renderer, picture, settings, scale, BrightnessWeights::sRGB);
}

void writeSettings(const std::string& configHome, const FilterSettings& settings) {
    std::filesystem::create_directories(configHome + "/Quillane");
    std::ofstream file(configHome + "/Quillane/Quillane.conf");
    file << "[General]\nglasses=" << settings.glasses.rawValue() << "\ninvert=" << (settings.invert ? "true" : "false")
         << "\ntextLevel=" << settings.textLevel << "\nlensLeak=" << settings.lensLeak
         << "\nstrongerPrivacy=" << (settings.strongerPrivacy ? "true" : "false") << "\n";
}

}  // namespace quillane::test
