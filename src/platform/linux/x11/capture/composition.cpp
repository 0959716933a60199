/*
 * Paints one monitor in two passes. The first goes from the topmost window down and works out
 * which pixels each window still has to supply; the second paints black, then the backdrop, then
 * those parts from the bottom up. The stack and the backdrop are in root coordinates and the
 * regions in monitor pixels, so the monitor's origin is subtracted for each window. Every paint
 * step sets its own clip on the target, and the last clip is taken off at the end. Requests are
 * only queued here, not flushed.
 */
#include "platform/linux/x11/capture/composition.h"

#include <xcb/xfixes.h>

#include <ranges>
#include <vector>

namespace quillane::x11 {

namespace {

// The protocol's rectangles hold 16 bits per number, so larger coordinates would wrap.
std::vector<xcb_rectangle_t> rectanglesOf(const PixelRegion& region) {
    std::vector<xcb_rectangle_t> rectangles;
    for (const PixelRect& r : region.rects()) {
        rectangles.push_back({std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.width), std::uint16_t(r.height)});
    }
    return rectangles;
}

// An empty region lets nothing through, which is the opposite of having no clip.
void clipTo(xcb_connection_t* c, xcb_render_picture_t picture, const PixelRegion& region) {
    const auto rectangles = rectanglesOf(region);
    xcb_render_set_picture_clip_rectangles(c, picture, 0, 0, std::uint32_t(rectangles.size()), rectangles.data());
}

void unclip(xcb_connection_t* c, xcb_render_picture_t picture) {
    const std::uint32_t none = XCB_NONE;
    xcb_render_change_picture(c, picture, XCB_RENDER_CP_CLIP_MASK, &none);
}

}  // namespace

void Composition::draw(xcb_render_picture_t target, const PixelRegion& region) const {
    xcb_connection_t* c = connection.get();
    // From the top down: each window where it shows, what it covers taken away below it.
    struct Part {
        const StackedWindow* window;
        PixelRegion region;
    };
    std::vector<Part> parts;
    PixelRegion covered;
    for (const StackedWindow& window : std::views::reverse(stack.windows())) {
        if (!window.viewable || window.picture == XCB_NONE || leavesOut(window.id)) continue;
        const PixelRegion area(PixelRect{window.x - monitor.x, window.y - monitor.y, window.width, window.height});
        // With a region 100 wide and an opaque window over 0 to 60 on top, a window below at 40 to
        // 100 keeps 60 to 100, and nothing is left for the background.
        PixelRegion part = region;
        part.intersect(area);
        part.subtract(covered);
        if (!part.empty()) parts.push_back({&window, std::move(part)});
        // A window that blends with what is below it, or is not a rectangle, covers nothing.
        if (!window.hasAlpha && window.shape == XCB_NONE) covered.add(area);
    }
    PixelRegion background = region;
    background.subtract(covered);
    if (!background.empty()) {
        clipTo(c, target, background);
        const xcb_rectangle_t all{0, 0, std::uint16_t(monitor.width), std::uint16_t(monitor.height)};
        // Black goes first because the backdrop may be missing, or may not cover all of the
        // monitor.
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, target, {0, 0, 0, 0xffff}, 1, &all);
        if (backdrop != XCB_NONE) {
            // The source starts at the monitor's origin: on a monitor at x 1920, root pixel 1920
            // lands on target pixel 0.
            xcb_render_composite(c, XCB_RENDER_PICT_OP_OVER, backdrop, XCB_NONE, target, std::int16_t(monitor.x),
                                 std::int16_t(monitor.y), 0, 0, 0, 0, std::uint16_t(monitor.width),
                                 std::uint16_t(monitor.height));
        }
    }
    // Bottom up, so that a window with alpha blends with what is already painted beneath it.
    for (const Part& part : std::views::reverse(parts)) drawWindow(target, *part.window, part.region);
    unclip(c, target);
}

void Composition::drawWindow(xcb_render_picture_t target, const StackedWindow& window, const PixelRegion& part) const {
    xcb_connection_t* c = connection.get();
    const int x = window.x - monitor.x, y = window.y - monitor.y;
    if (window.shape == XCB_NONE) {
        clipTo(c, target, part);
    } else {
        // The part that shows, within the window's shape.
        const auto rectangles = rectanglesOf(part);
        const xcb_xfixes_region_t clip = xcb_generate_id(c), shape = xcb_generate_id(c);
        xcb_xfixes_create_region(c, clip, std::uint32_t(rectangles.size()), rectangles.data());
        xcb_xfixes_create_region(c, shape, 0, nullptr);
        // Translating moves a region in place, so a copy is moved and the stack's own stays as it
        // is for the next draw.
        xcb_xfixes_copy_region(c, window.shape, shape);
        // The shape counts from inside the border, x and y from the outer corner: at x 100 with a
        // border of 2, it moves by 102.
        xcb_xfixes_translate_region(c, shape, std::int16_t(x + window.border), std::int16_t(y + window.border));
        xcb_xfixes_intersect_region(c, clip, shape, clip);
        xcb_xfixes_set_picture_clip_region(c, target, clip, 0, 0);
        xcb_xfixes_destroy_region(c, clip);
        xcb_xfixes_destroy_region(c, shape);
    }
    xcb_render_composite(c, window.hasAlpha ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, window.picture,
                         XCB_NONE, target, 0, 0, 0, 0, std::int16_t(x), std::int16_t(y), std::uint16_t(window.width),
                         std::uint16_t(window.height));
}

}  // namespace quillane::x11
