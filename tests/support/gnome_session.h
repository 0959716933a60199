#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/images.h"
#include "support/wayland_session.h"

namespace quillane::test {

// A GNOME Shell of the test's own: Wayland, headless, with virtual monitors side by side,
// compositing with OpenGL on the software rasteriser, on session and system buses and in
// folders of its own, with Quillane's extension (its form for the GNOME Shell here) and a
// helper extension of the tests' enabled; and the programs the test runs in it. Everything ends
// with the session.
class GnomeSession : public WaylandSession {
public:
    struct Options {
        int monitors = 2;
        // Of every monitor; GNOME offers 2 only on a monitor of at least 1600 × 960 pixels.
        double scale = 1;
        // The stage laid out in logical pixels (the experimental scale-monitor-framebuffer), not
        // in device pixels.
        bool logicalLayout = false;
        // Quillane's extension installed, and enabled.
        bool installed = true;
        bool enabled = true;
        // GNOME's tray: the AppIndicator extension, enabled, its watcher on the bus.
        bool appIndicator = false;
    };
    // `monitors` monitors of `width` × `height` device pixels side by side.
    GnomeSession(int width, int height, Options options);
    // What the shell's JavaScript `code` gives, as text; empty when it fails.
    std::string eval(const std::string& code) const;
    // Presses the keys, X keysyms, together, as a keyboard does, holding them down for `hold`.
    void pressKeys(const std::vector<std::string>& keysyms, std::chrono::milliseconds hold = {}) const;
    // A click of the primary button at the point of the stage, as a mouse gives it.
    void click(int x, int y) const;
    // Gives every monitor the scale, as GNOME's display settings do: the monitors change, if
    // only in GNOME's eyes when the scale is theirs already.
    void setScale(int monitors, double scale);
    // What monitor `index` shows after every effect: opaque, in device pixels.
    Pixels screenshot(int monitor) const;
    std::string log() const;
    pid_t shellPid() const { return compositorPid(); }

private:
    // Lays the stage out in logical pixels, as GNOME does with its experimental
    // scale-monitor-framebuffer.
    void layOutLogically();
    // GNOME's display configuration now, as gdbus writes it.
    std::string displayState() const;

    int width_, height_;
    double scale_ = 1;
};

}  // namespace quillane::test
