#include "support/xvfb.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstring>
#include <stdexcept>

namespace quillane::test {

XvfbSession::XvfbSession(int width, int height, const std::vector<std::string>& options) {
    // -displayfd picks a free display and writes its number; -noreset keeps the server and its
    // monitors when the last client leaves.
    std::vector<std::string> arguments{"-displayfd", "1", "-screen", "0",
                                       std::to_string(width) + "x" + std::to_string(height) + "x24", "-noreset",
                                       "-nolisten", "tcp"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    server_ = std::make_unique<BackgroundProcess>("Xvfb", arguments);
    const auto number = server_->readLine();
    if (!number) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + *number;
}

XvfbSession::~XvfbSession() = default;

Environment XvfbSession::environment(Environment extra) const {
    extra.emplace_back("DISPLAY", display_);
    return extra;
}

void XvfbSession::run(const std::string& program, const std::vector<std::string>& arguments) const {
    const auto result = runProcess(program, arguments, environment());
    ASSERT_EQ(result.status, 0) << program << ": " << result.standardError;
}

std::unique_ptr<BackgroundProcess> XvfbSession::start(const std::string& program,
                                                      const std::vector<std::string>& arguments, Environment extra,
                                                      bool withStandardError) const {
    return std::make_unique<BackgroundProcess>(program, arguments, environment(std::move(extra)), withStandardError);
}

void XvfbSession::setMonitor(const std::string& name, Rect p, const std::string& output) const {
    // Sizes in millimetres are required; 4 pixels a millimetre is as good as any.
    const std::string geometry = std::to_string(int(p.width)) + "/" + std::to_string(int(p.width / 4)) + "x" +
                                 std::to_string(int(p.height)) + "/" + std::to_string(int(p.height / 4)) + "+" +
                                 std::to_string(int(p.x)) + "+" + std::to_string(int(p.y));
    run("xrandr", {"--setmonitor", name, geometry, output});
}

Pixels XvfbSession::screenshot(Rect p) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const int width = int(p.width), height = int(p.height);
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(p.x), std::int16_t(p.y),
                         std::uint16_t(width), std::uint16_t(height), ~0u),
        nullptr);
    Pixels pixels{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    if (image && xcb_get_image_data_length(image) == int(pixels.bytes.size())) {
        std::memcpy(pixels.bytes.data(), xcb_get_image_data(image), pixels.bytes.size());
    }
    for (std::size_t i = 3; i < pixels.bytes.size(); i += 4) pixels.bytes[i] = 255;
    std::free(image);
    xcb_disconnect(c);
    return pixels;
}

bool XvfbSession::hasSelectionOwner(const std::string& selection) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(selection.size()), selection.c_str()), nullptr);
    auto* owner = atom ? xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr) : nullptr;
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    xcb_disconnect(c);
    return owned;
}

std::shared_ptr<void> XvfbSession::holdKey(std::uint32_t keysym, std::uint16_t modifiers) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    auto* refused = codes ? xcb_request_check(c, xcb_grab_key_checked(c, 0, root, modifiers, codes[0], XCB_GRAB_MODE_ASYNC,
                                                                        XCB_GRAB_MODE_ASYNC))
                          : nullptr;
    const bool held = codes && !refused;
    std::free(refused);
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (!held) {
        xcb_disconnect(c);
        throw std::runtime_error("the key can't be held");
    }
    return std::shared_ptr<void>(c, [](void* connection) { xcb_disconnect(static_cast<xcb_connection_t*>(connection)); });
}

int XvfbSession::configureNotifications(const std::function<void()>& during) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    during();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    int count = 0;
    while (auto* event = xcb_poll_for_event(c)) {
        count += (event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY;
        std::free(event);
    }
    xcb_disconnect(c);
    return count;
}

void XvfbSession::kill() {
    server_->signal(SIGKILL);
    server_->wait(std::chrono::seconds(5));
}

}  // namespace quillane::test
