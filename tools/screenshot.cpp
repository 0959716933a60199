// Writes what the X11 screen shows to <out.png>, and beside it <out>-through-glasses.png: what
// a wearer of the glasses sees of it.
//
//   quillane_screenshot <out.png> [red|green|blue]
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "offline/through_glasses.h"
#include "platform/files.h"
#include "platform/image_files.h"

namespace {

using namespace quillane;

bool write(const std::optional<std::vector<std::uint8_t>>& png, const std::string& path) {
    if (png && files::writeFile(path, *png)) return true;
    std::fprintf(stderr, "quillane_screenshot: can't write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [red|green|blue]\n", argv[0]);
        return 2;
    }
    FilterSettings settings;
    if (argc > 2) settings.glasses = Glasses::fromRawValue(argv[2]).value_or(Glasses::red);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    auto* image = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                       std::uint16_t(width), std::uint16_t(height), ~0u),
                                      nullptr);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    if (!image || std::size_t(xcb_get_image_data_length(image)) != pixels.size()) return 1;
    std::memcpy(pixels.data(), xcb_get_image_data(image), pixels.size());
    std::free(image);
    xcb_disconnect(c);
    // The screen's fourth byte is padding; the picture is opaque.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    std::vector<std::uint8_t> grey(std::size_t(width) * height);
    seeThroughGlasses(pixels, grey, settings);
    const std::string out = argv[1];
    const bool written = write(image_files::encodePNG(pixels, width, height), out) &&
                         write(image_files::encodeGreyPNG(grey, width, height), throughGlassesPath(out));
    return written ? 0 : 1;
}
