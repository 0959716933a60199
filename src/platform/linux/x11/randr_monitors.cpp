/*
 * Asks the X server through RandR which monitors are active, how fast one refreshes and whether it
 * shows Display P3. activeMonitors fills the Monitor values that the other two functions take, and
 * those look only at the first output. Replies are waited for on the calling thread and not kept,
 * so a later call sees a changed setup. A failed request gives an empty list, 0 or false.
 */
#include "platform/linux/x11/randr_monitors.h"

#include <cmath>
#include <span>

#include "platform/linux/x11/edid.h"

namespace quillane::x11 {

std::vector<Monitor> activeMonitors(const Connection& connection) {
    xcb_connection_t* c = connection.get();
    // The last argument, 1, asks for active monitors only.
    auto answer = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), nullptr));
    std::vector<Monitor> monitors;
    if (!answer) return monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(answer.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        const auto* outputs = xcb_randr_monitor_info_outputs(it.data);
        // The outputs lie inside the reply, so they are copied before it is freed.
        monitors.push_back({info.name,
                            {double(info.x), double(info.y), double(info.width), double(info.height)},
                            {outputs, outputs + xcb_randr_monitor_info_outputs_length(it.data)}});
    }
    return monitors;
}

int refreshRate(const Connection& connection, const Monitor& monitor) {
    if (monitor.outputs.empty()) return 0;
    xcb_connection_t* c = connection.get();
    auto output = reply(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, monitor.outputs.front(), XCB_CURRENT_TIME), nullptr));
    // An output without a CRTC is driven by no mode, so it has no rate.
    if (!output || output->crtc == XCB_NONE) return 0;
    auto crtc = reply(xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME), nullptr));
    auto resources = reply(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, connection.root()), nullptr));
    if (!crtc || !resources) return 0;
    const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(resources.get()); ++i) {
        const xcb_randr_mode_info_t& mode = modes[i];
        if (mode.id != crtc->mode || mode.htotal == 0 || mode.vtotal == 0) continue;
        // A double, so that halving an odd count keeps its half: 74,250,000 / (2200 × 562.5) gives
        // 60 for 1125 interlaced lines.
        double lines = mode.vtotal;
        if (mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) lines *= 2;
        if (mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) lines /= 2;
        return int(std::lround(mode.dot_clock / (mode.htotal * lines)));
    }
    return 0;
}

bool showsDisplayP3(const Connection& connection, const Monitor& monitor) {
    if (monitor.outputs.empty()) return false;
    xcb_connection_t* c = connection.get();
    const xcb_atom_t edidAtom = connection.atom("EDID");
    // The length counts four-byte units: 32 of them are the 128 bytes that coversDisplayP3 needs
    // at least.
    auto property = reply(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, monitor.outputs.front(), edidAtom, XCB_ATOM_ANY, 0, 32, 0, 0), nullptr));
    // A property the output lacks comes back with format 0.
    if (!property || property->format != 8) return false;
    const auto* bytes = xcb_randr_get_output_property_data(property.get());
    return coversDisplayP3(std::span(bytes, std::size_t(xcb_randr_get_output_property_data_length(property.get()))));
}

}  // namespace quillane::x11
