#pragma once

// One connection to the X server, with the checks and small helpers that every X11 service of
// the program needs.

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace quillane::x11 {

// The X11 services' own errors.
inline constexpr const char* errorDomain = "X11";
enum class ErrorCode {
    noDisplay = 1,
    missingExtension = 2,
    connectionLost = 3,
    monitorGone = 4,
    waylandSession = 5,
    pictureFrozen = 6,
};
Error makeError(ErrorCode code, std::string description);

// The X extensions the program uses, with the oldest version that has what it needs.
enum class Extension { composite, damage, xfixes, render, shape, shm, randr };

class Connection {
public:
    // Connects to the display that DISPLAY names, or says why it cannot.
    static std::expected<std::unique_ptr<Connection>, Error> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }
    // The selection that the screen's compositing manager owns while it runs.
    std::string compositorSelection() const { return "_NET_WM_CM_S" + std::to_string(screenNumber_); }
    bool broken() const { return xcb_connection_has_error(connection_) != 0; }

    // Readies the extensions on this connection; fails naming the first one that the server
    // lacks or has in too old a version.
    std::expected<void, Error> require(std::span<const Extension> extensions);
    // The first event number of a readied extension.
    std::uint8_t firstEvent(Extension extension) const;

    xcb_atom_t atom(std::string_view name) const;
    std::string atomName(xcb_atom_t atom) const;
    // Returns once the server has handled every request sent before.
    void sync() const;
    // Asks a compositor to go on composing the window when it covers a whole monitor: some
    // (xfwm4) hand such a window straight to the screen and stop composing the others, while
    // their last picture stays over it.
    void keepComposited(xcb_window_t window) const;

private:
    Connection(xcb_connection_t* connection, xcb_screen_t* screen, int screenNumber)
        : connection_(connection), screen_(screen), screenNumber_(screenNumber) {}

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    int screenNumber_;
};

// A reply that frees itself.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

}  // namespace quillane::x11
