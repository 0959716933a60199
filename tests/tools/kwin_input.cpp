// Keys and clicks for the tests on KWin's Wayland session, as a keyboard and a mouse give them:
// through KWin's fake input protocol (org_kde_kwin_fake_input), which KWin offers any client
// when it runs with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. The arguments are done in order:
//   key CODE     a key pressed and let go, by its Linux input code (108 Down, 28 Enter, 1 Esc)
//   click X Y    the pointer moved to X, Y (logical pixels of the desktop) and clicked
//   rightclick X Y   the same with the right button
//   hold         stays, until ended: KWin gives clients a pointer only while some device has one,
//                and each client of this protocol is such a device, for as long as it is there
//
//   quillane_kwin_input key 108 key 28 click 10 200
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0) return;
    // Keys came with version 4.
    if (version < 4) return;
    *static_cast<org_kde_kwin_fake_input**>(data) =
        static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void removed(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener listener{announced, removed};

int fail(const std::string& why) {
    std::fprintf(stderr, "quillane_kwin_input: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return fail("no Wayland display");
    org_kde_kwin_fake_input* input = nullptr;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &input);
    wl_display_roundtrip(display);
    if (!input) return fail("the compositor offers no fake input of version 4");
    org_kde_kwin_fake_input_authenticate(input, "Quillane's tests", "keys and clicks of a test");
    const std::vector<std::string> words(argv + 1, argv + argc);
    for (std::size_t at = 0; at < words.size(); ++at) {
        const std::size_t left = words.size() - at - 1;
        if (words[at] == "key" && left >= 1) {
            const auto code = std::uint32_t(std::stoul(words[++at]));
            org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            org_kde_kwin_fake_input_keyboard_key(input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else if ((words[at] == "click" || words[at] == "rightclick") && left >= 2) {
            const std::uint32_t button = words[at] == "click" ? BTN_LEFT : BTN_RIGHT;
            const int x = std::stoi(words[++at]);
            const int y = std::stoi(words[++at]);
            org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_int(x), wl_fixed_from_int(y));
            org_kde_kwin_fake_input_button(input, button, WL_POINTER_BUTTON_STATE_PRESSED);
            org_kde_kwin_fake_input_button(input, button, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (words[at] == "hold") {
            while (wl_display_dispatch(display) >= 0) {}
            return 0;
        } else {
            return fail("usage: quillane_kwin_input [key CODE | click X Y | rightclick X Y | hold]...");
        }
        // Each done before the next, as a person's would be.
        if (wl_display_roundtrip(display) < 0) return fail("the compositor went away");
    }
    org_kde_kwin_fake_input_destroy(input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
