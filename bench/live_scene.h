#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/geometry.h"

namespace quillane::bench {

// What a scene does to the screen, on a window of its own over `area`, showing the sample page:
//   typing: a 40 × 20 pixel block changes 10 times a second, as a caret and letters would;
//   scroll: the window's content moves up 4 rows at 60 Hz, new rows of the page coming in;
//   full:   the whole window changes at 60 Hz (the page and its negative in turns).
// Changes come on a fixed grid of times, so that a 60 Hz scene makes exactly 60 a second.
class Scene {
public:
    enum class Kind { typing, scroll, full };

    Scene(const std::string& display, Kind kind, Rect area, const std::string& page);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    static const char* name(Kind kind);

private:
    void run();
    void step(long tick);
    void put(xcb_drawable_t drawable, const std::uint8_t* pixels, int top, int rows);

    xcb_connection_t* c_;
    const Kind kind_;
    const int width_, height_;
    std::vector<std::uint8_t> page_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_pixmap_t frames_[2] = {0, 0};
    std::atomic<bool> quitting_{false};
    std::thread thread_;
};

}  // namespace quillane::bench
