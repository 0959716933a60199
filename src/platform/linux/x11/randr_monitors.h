#pragma once

#include <xcb/randr.h>

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/x11/x11_connection.h"

namespace quillane::x11 {

// A RandR monitor: a region of the root window that the desktop treats as one display.
struct Monitor {
    // The monitor's name; stable while the server runs, so it serves as the display number.
    xcb_atom_t name = XCB_ATOM_NONE;
    // In device pixels.
    Rect pixels;
    std::vector<xcb_randr_output_t> outputs;
};

std::vector<Monitor> activeMonitors(const Connection& connection);
// Frames per second of the mode that drives the monitor's first output; 0 when unknown.
int refreshRate(const Connection& connection, const Monitor& monitor);
// Whether the monitor's first output is a panel that shows Display P3, by its EDID.
bool showsDisplayP3(const Connection& connection, const Monitor& monitor);

}  // namespace quillane::x11
