#include "live_scene.h"

#include <algorithm>
#include <chrono>

#include "support/images.h"

namespace quillane::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int scrollRows = 4;

// The page's top-left corner at the size, white where the page is smaller.
std::vector<std::uint8_t> pageCorner(const std::string& path, int width, int height) {
    const test::Pixels page = test::loadImage(path);
    std::vector<std::uint8_t> corner(std::size_t(width) * height * 4, 255);
    for (int y = 0; y < std::min(height, page.height); ++y) {
        std::copy_n(page.at(0, y), std::min(width, page.width) * 4, corner.begin() + std::ptrdiff_t(y) * width * 4);
    }
    return corner;
}

}  // namespace

const char* Scene::name(Kind kind) {
    switch (kind) {
        case Kind::typing: return "typing";
        case Kind::scroll: return "scroll";
        case Kind::full: return "full";
    }
    return "";
}

Scene::Scene(const std::string& display, Kind kind, Rect area, const std::string& page)
    : c_(xcb_connect(display.c_str(), nullptr)),
      kind_(kind),
      width_(int(area.width)),
      height_(int(area.height)),
      page_(pageCorner(page, width_, height_)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {0xffffff, 1};
    xcb_create_window(c_, 24, window_, screen->root, std::int16_t(area.x), std::int16_t(area.y), std::uint16_t(width_),
                      std::uint16_t(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    if (kind == Kind::full) {
        // The page and its negative, kept in the server so that a change costs it one copy.
        std::vector<std::uint8_t> negative = page_;
        for (auto& byte : negative) byte = std::uint8_t(255 - byte);
        for (int i = 0; i < 2; ++i) {
            frames_[i] = xcb_generate_id(c_);
            xcb_create_pixmap(c_, 24, frames_[i], window_, std::uint16_t(width_), std::uint16_t(height_));
            put(frames_[i], (i == 0 ? page_ : negative).data(), 0, height_);
        }
    }
    xcb_map_window(c_, window_);
    put(window_, page_.data(), 0, height_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    thread_ = std::thread([this] { run(); });
}

Scene::~Scene() {
    quitting_ = true;
    thread_.join();
    xcb_disconnect(c_);
}

// Row strips keep each request below the server's limit.
void Scene::put(xcb_drawable_t drawable, const std::uint8_t* pixels, int top, int rows) {
    const int stripRows = std::max(1, 65536 / width_);
    for (int y = 0; y < rows; y += stripRows) {
        const int strip = std::min(stripRows, rows - y);
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc_, std::uint16_t(width_), std::uint16_t(strip), 0,
                      std::int16_t(top + y), 0, 24, std::uint32_t(strip * width_ * 4),
                      pixels + std::size_t(y) * width_ * 4);
    }
}

void Scene::run() {
    const auto period = kind_ == Kind::typing ? std::chrono::nanoseconds(100'000'000) : std::chrono::nanoseconds(16'666'667);
    const auto start = Clock::now();
    for (long tick = 1; !quitting_; ++tick) {
        std::this_thread::sleep_until(start + tick * period);
        step(tick);
        // Waits for the server, so that changes never pile up in its queue.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
}

void Scene::step(long tick) {
    switch (kind_) {
        case Kind::typing: {
            // Letters along lines, then the same lines wiped, and so on.
            const long letter = tick % 400;
            const std::uint32_t colour = (tick / 400) % 2 ? 0xffffff : 0x202020;
            xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t block{std::int16_t(40 + letter % 20 * 44), std::int16_t(60 + letter / 20 * 30), 40, 20};
            xcb_poly_fill_rectangle(c_, window_, gc_, 1, &block);
            break;
        }
        case Kind::scroll: {
            xcb_copy_area(c_, window_, window_, gc_, 0, scrollRows, 0, 0, std::uint16_t(width_),
                          std::uint16_t(height_ - scrollRows));
            const int from = int((tick * scrollRows) % (height_ - scrollRows));
            put(window_, page_.data() + std::size_t(from) * width_ * 4, height_ - scrollRows, scrollRows);
            break;
        }
        case Kind::full:
            xcb_copy_area(c_, frames_[tick % 2], window_, gc_, 0, 0, 0, 0, std::uint16_t(width_), std::uint16_t(height_));
            break;
    }
}

}  // namespace quillane::bench
