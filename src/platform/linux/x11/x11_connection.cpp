/*
 * Opens a connection to the X server and answers what needs a round trip on it: extension
 * versions, atoms and their names, and whether earlier requests are done. Callers get the
 * connection from open(), then pass the extensions they use to require() before sending those
 * extensions' requests. One table gives both the check and its error text their names and minimum
 * versions. A missing reply becomes a neutral value: version 0.0, the none atom or an empty
 * string.
 */
#include "platform/linux/x11/x11_connection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace quillane::x11 {

namespace {

struct ExtensionInfo {
    const char* name;
    xcb_extension_t* id;
    std::uint32_t major, minor;
};

// The versions do two jobs: they are the minimum that require() accepts and, where the query
// carries a version, what the client announces. A new enumerator needs a case here and in
// queryVersion().
ExtensionInfo infoOf(Extension extension) {
    switch (extension) {
        case Extension::composite: return {"Composite", &xcb_composite_id, 0, 2};
        case Extension::damage: return {"DAMAGE", &xcb_damage_id, 1, 1};
        case Extension::xfixes: return {"XFIXES", &xcb_xfixes_id, 2, 0};
        case Extension::render: return {"RENDER", &xcb_render_id, 0, 11};
        case Extension::shape: return {"SHAPE", &xcb_shape_id, 1, 1};
        case Extension::shm: return {"MIT-SHM", &xcb_shm_id, 1, 2};
        case Extension::randr: return {"RANDR", &xcb_randr_id, 1, 5};
    }
    return {};
}

// Asks the server for its version of the extension, which also readies it on the connection.
std::pair<std::uint32_t, std::uint32_t> queryVersion(xcb_connection_t* c, Extension extension) {
    const auto info = infoOf(extension);
    // A failed query gives a null reply, which becomes 0.0 and so falls below every minimum in the
    // table.
    auto pair = [](auto* r) { return r ? std::pair{std::uint32_t(r->major_version), std::uint32_t(r->minor_version)} : std::pair{0u, 0u}; };
    switch (extension) {
        case Extension::composite:
            return pair(reply(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, info.major, info.minor), nullptr)).get());
        case Extension::damage:
            return pair(reply(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, info.major, info.minor), nullptr)).get());
        case Extension::xfixes:
            return pair(reply(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, info.major, info.minor), nullptr)).get());
        case Extension::render:
            return pair(reply(xcb_render_query_version_reply(c, xcb_render_query_version(c, info.major, info.minor), nullptr)).get());
        case Extension::shape:
            return pair(reply(xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr)).get());
        case Extension::shm:
            return pair(reply(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)).get());
        case Extension::randr:
            return pair(reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, info.major, info.minor), nullptr)).get());
    }
    return {0, 0};
}

}  // namespace

Error makeError(ErrorCode code, std::string description) { return {errorDomain, int(code), std::move(description)}; }

std::expected<std::unique_ptr<Connection>, Error> Connection::open() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return std::unexpected(makeError(ErrorCode::noDisplay, "Quillane needs an X11 display, and DISPLAY is not set."));
    }
    int screenNumber = 0;
    // xcb_connect() returns an object even when it fails, so the error must be asked for and the
    // object still disconnected.
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::unexpected(makeError(ErrorCode::noDisplay, "Can't open the X11 display \"" + std::string(display) + "\"."));
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Screens can only be reached by stepping: for the display ":0.1" the number is 1, so one step
    // is made.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    return std::unique_ptr<Connection>(new Connection(connection, screens.data, screenNumber));
}

Connection::~Connection() { xcb_disconnect(connection_); }

std::expected<void, Error> Connection::require(std::span<const Extension> extensions) {
    for (const Extension extension : extensions) {
        const auto info = infoOf(extension);
        const auto* present = xcb_get_extension_data(connection_, info.id);
        // Presence comes first: xcb shuts the connection down when a request is sent for an
        // extension the server lacks.
        const auto [major, minor] = present && present->present ? queryVersion(connection_, extension) : std::pair{0u, 0u};
        // The minor version counts only when the majors are equal: against RENDER's 0.11, a server
        // with 0.10 fails and one with 1.0 passes.
        if (major < info.major || (major == info.major && minor < info.minor)) {
            return std::unexpected(makeError(ErrorCode::missingExtension,
                                             "The X server lacks the " + std::string(info.name) + " extension (version " +
                                                 std::to_string(info.major) + "." + std::to_string(info.minor) +
                                                 " or later), which Quillane needs to capture the screen."));
        }
    }
    return {};
}

// The server assigns this base, to which callers add the extension's own event offset. The data
// belongs to xcb and must not be freed.
std::uint8_t Connection::firstEvent(Extension extension) const {
    return xcb_get_extension_data(connection_, infoOf(extension).id)->first_event;
}

xcb_atom_t Connection::atom(std::string_view name) const {
    // The 0 lets the server create an atom that does not exist yet.
    auto answer = reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(name.size()), name.data()), nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string Connection::atomName(xcb_atom_t atom) const {
    auto answer = reply(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!answer) return {};
    // The name in the reply has no terminating null, so its length must go with it.
    return {xcb_get_atom_name_name(answer.get()), std::size_t(xcb_get_atom_name_name_length(answer.get()))};
}

void Connection::keepComposited(xcb_window_t window) const {
    const std::uint32_t keep = 2;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_BYPASS_COMPOSITOR"), XCB_ATOM_CARDINAL,
                        32, 1, &keep);
}

void Connection::sync() const {
    // The server handles one connection's requests in order, so this answer, whose content is
    // ignored, proves the earlier ones done.
    reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace quillane::x11
