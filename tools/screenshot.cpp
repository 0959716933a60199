// Writes what the screen shows to <out.png>, and beside it <out>-through-glasses.png: what a
// wearer of the glasses sees of it. The screen is the X11 display's, or with --kwin what KWin
// shows on the session bus's Wayland session: the output named, or all of them; or with --gnome
// what GNOME Shell shows there: the area of x, y, width and height (logical pixels), or all.
//
//   quillane_screenshot <out.png> [red|green|blue] [--kwin[=<output>] | --gnome[=<x>,<y>,<width>,<height>]]
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gnome_screenshot.h"
#include "kwin_screenshot.h"
#include "offline/through_glasses.h"
#include "platform/files.h"
#include "platform/image_files.h"

namespace {

using namespace quillane;
using tools::Picture;

bool write(const std::optional<std::vector<std::uint8_t>>& png, const std::string& path) {
    if (png && files::writeFile(path, *png)) return true;
    std::fprintf(stderr, "quillane_screenshot: can't write %s\n", path.c_str());
    return false;
}

std::optional<Picture> x11Screenshot() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    auto* image = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                       std::uint16_t(width), std::uint16_t(height), ~0u),
                                      nullptr);
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    const bool whole = image && std::size_t(xcb_get_image_data_length(image)) == picture.bytes.size();
    if (whole) std::memcpy(picture.bytes.data(), xcb_get_image_data(image), picture.bytes.size());
    std::free(image);
    xcb_disconnect(c);
    if (!whole) return std::nullopt;
    // The screen's fourth byte is padding; the picture is opaque.
    for (std::size_t i = 3; i < picture.bytes.size(); i += 4) picture.bytes[i] = 255;
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [red|green|blue] [--kwin[=<output>] | --gnome[=<x>,<y>,<w>,<h>]]\n",
                     argv[0]);
        return 2;
    }
    FilterSettings settings;
    std::optional<std::string> kwinOutput, gnomeArea;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--kwin") {
            kwinOutput = "";
        } else if (argument.starts_with("--kwin=")) {
            kwinOutput = argument.substr(7);
        } else if (argument == "--gnome") {
            gnomeArea = "";
        } else if (argument.starts_with("--gnome=")) {
            gnomeArea = argument.substr(8);
        } else {
            settings.glasses = Glasses::fromRawValue(argument).value_or(Glasses::red);
        }
    }
    const auto picture = kwinOutput  ? tools::kwinScreenshot(*kwinOutput)
                         : gnomeArea ? tools::gnomeScreenshot(*gnomeArea)
                                     : x11Screenshot();
    if (!picture) return 1;
    std::vector<std::uint8_t> grey(std::size_t(picture->width) * picture->height);
    seeThroughGlasses(picture->bytes, grey, settings);
    const std::string out = argv[1];
    const bool written = write(image_files::encodePNG(picture->bytes, picture->width, picture->height), out) &&
                         write(image_files::encodeGreyPNG(grey, picture->width, picture->height), throughGlassesPath(out));
    return written ? 0 : 1;
}
