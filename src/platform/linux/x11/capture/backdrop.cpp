#include "platform/linux/x11/capture/backdrop.h"

#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>

#include <cstring>

namespace quillane::x11 {

namespace {

// Up to this many pixels either way, a tile is put in one request.
constexpr int largestTile = 128;

const xcb_render_pictforminfo_t* formatOfDepth(xcb_connection_t* c, int depth) {
    if (depth != 24 && depth != 32) return nullptr;
    return xcb_render_util_find_standard_format(xcb_render_util_query_formats(c),
                                                depth == 32 ? XCB_PICT_STANDARD_ARGB_32 : XCB_PICT_STANDARD_RGB_24);
}

}  // namespace

Backdrop::Backdrop(const Connection& connection)
    : connection_(connection), wallpaperAtoms_{connection.atom("_XROOTPMAP_ID"), connection.atom("ESETROOT_PMAP_ID")} {}

Backdrop::~Backdrop() {
    release();
    xcb_flush(connection_.get());
}

void Backdrop::release() {
    xcb_connection_t* c = connection_.get();
    if (picture_ != XCB_NONE) xcb_render_free_picture(c, picture_);
    if (pixmap_ != XCB_NONE) xcb_free_pixmap(c, pixmap_);
    if (window_ != XCB_NONE) xcb_destroy_window(c, window_);
    picture_ = XCB_NONE;
    pixmap_ = XCB_NONE;
    window_ = XCB_NONE;
}

xcb_render_picture_t Backdrop::picture() {
    if (!stale_) return picture_;
    stale_ = false;
    release();
    for (const xcb_atom_t atom : wallpaperAtoms_) {
        if (const auto wallpaper = fromWallpaper(atom); wallpaper != XCB_NONE) return picture_ = wallpaper;
    }
    return picture_ = fromRootBackground();
}

xcb_render_picture_t Backdrop::fromWallpaper(xcb_atom_t atom) {
    xcb_connection_t* c = connection_.get();
    auto property = reply(xcb_get_property_reply(c, xcb_get_property(c, 0, connection_.root(), atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (!property || xcb_get_property_value_length(property.get()) != 4) return XCB_NONE;
    const auto pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(property.get()));
    auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    const auto* format = geometry ? formatOfDepth(c, geometry->depth) : nullptr;
    if (!format) return XCB_NONE;
    const xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, format->id, 0, nullptr);
    return picture;
}

xcb_render_picture_t Backdrop::fromRootBackground() {
    xcb_connection_t* c = connection_.get();
    auto root = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection_.root()), nullptr));
    const auto* format = root ? formatOfDepth(c, root->depth) : nullptr;
    if (!format) return XCB_NONE;
    made_ = window_ = xcb_generate_id(c);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, connection_.root(), 0, 0, root->width, root->height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    connection_.keepComposited(window_);
    const xcb_xfixes_region_t nothing = xcb_generate_id(c);
    xcb_xfixes_create_region(c, nothing, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, window_, XCB_SHAPE_SK_INPUT, 0, 0, nothing);
    xcb_xfixes_destroy_region(c, nothing);
    // By hand, so the server paints it into its own pixmap and never onto the screen. Where a
    // compositor redirects every window already this fails, and the window is drawn by the
    // compositor, at the bottom, where it shows what the root shows.
    xcb_composite_redirect_window(c, window_, XCB_COMPOSITE_REDIRECT_MANUAL);
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_map_window(c, window_);
    xcb_clear_area(c, 0, window_, 0, 0, 0, 0);
    pixmap_ = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window_, pixmap_);
    // Most roots show a colour or a small tile (xsetroot, the server's default): the server then
    // keeps that block rather than a pixmap of the root's size.
    const auto tile = repeatedTile(root->width, root->height, largestTile, [&](int y, int count, auto& rows) {
        return readRows(y, count, root->width, rows);
    });
    if (tile) {
        release();
        return fromTile(*tile, root->depth, format->id);
    }
    const xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap_, format->id, 0, nullptr);
    return picture;
}

bool Backdrop::readRows(int y, int count, int width, std::vector<std::uint32_t>& rows) const {
    xcb_connection_t* c = connection_.get();
    auto image = reply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, 0, std::int16_t(y), std::uint16_t(width), std::uint16_t(count), ~0u),
        nullptr));
    if (!image || std::size_t(xcb_get_image_data_length(image.get())) != rows.size() * sizeof(std::uint32_t)) return false;
    // As the server holds them: a pixel of depth 24 keeps its padding byte, which the server
    // fills alike for alike pixels, or else no tile is found.
    std::memcpy(rows.data(), xcb_get_image_data(image.get()), rows.size() * sizeof(std::uint32_t));
    return true;
}

xcb_render_picture_t Backdrop::fromTile(const Tile& tile, std::uint8_t depth, xcb_render_pictformat_t format) {
    xcb_connection_t* c = connection_.get();
    pixmap_ = xcb_generate_id(c);
    xcb_create_pixmap(c, depth, pixmap_, connection_.root(), std::uint16_t(tile.width), std::uint16_t(tile.height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap_, 0, nullptr);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc, std::uint16_t(tile.width), std::uint16_t(tile.height), 0, 0,
                  0, depth, std::uint32_t(tile.pixels.size() * sizeof(std::uint32_t)),
                  reinterpret_cast<const std::uint8_t*>(tile.pixels.data()));
    xcb_free_gc(c, gc);
    // Repeated from the root's origin, as the root repeats its background.
    const xcb_render_picture_t picture = xcb_generate_id(c);
    const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
    xcb_render_create_picture(c, picture, pixmap_, format, XCB_RENDER_CP_REPEAT, &repeat);
    return picture;
}

}  // namespace quillane::x11
