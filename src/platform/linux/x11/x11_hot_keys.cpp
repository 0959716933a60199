#include "platform/linux/x11/x11_hot_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb_keysyms.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/key_codes.h"
#include "platform/linux/session/key_names.h"

namespace quillane::x11 {

namespace {

// The X keysym of a Carbon key code: letters and digits by their character, F1 to F12 by
// their own; 0 for other keys.
xcb_keysym_t keysymOf(std::uint32_t keyCode) {
    const auto name = quillane::keyName(keyCode);
    if (!name) return 0;
    if (name->size() == 1) return xcb_keysym_t(std::tolower(static_cast<unsigned char>((*name)[0])));
    return xcb_keysym_t(0xffbe + std::stoi(std::string(name->substr(1))) - 1);  // XK_F1 onwards
}

// Carbon's modifiers as X's: ⌃ Control, ⌥ Alt (Mod1), ⌘ Super (Mod4), ⇧ Shift.
std::uint16_t x11Modifiers(std::uint32_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & EventManager::controlKey) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & EventManager::optionKey) mask |= XCB_MOD_MASK_1;
    if (modifiers & EventManager::cmdKey) mask |= XCB_MOD_MASK_4;
    if (modifiers & EventManager::shiftKey) mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

// Caps Lock and Num Lock: whether they are on does not change the combination.
constexpr std::uint16_t locks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
constexpr std::array<std::uint16_t, 4> lockStates{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, locks};

}  // namespace

X11HotKeys::X11HotKeys()
    : connection_(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()),
      root_(xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys() {
    for (const auto& [id, grab] : grabs_) ungrab(grab);
    xcb_flush(connection_);
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::optional<EventManager::HandlerRef> X11HotKeys::installEventHandler(std::function<void()> pressed) {
    handlers_.emplace(next_, std::move(pressed));
    return next_++;
}

std::optional<EventManager::HotKeyRef> X11HotKeys::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    const xcb_keysym_t keysym = keysymOf(keyCode);
    if (!keysym) return std::nullopt;
    const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(connection_),
                                                                                      &xcb_key_symbols_free);
    const std::unique_ptr<xcb_keycode_t, decltype(&std::free)> keycodes(
        xcb_key_symbols_get_keycode(symbols.get(), keysym), &std::free);
    if (!keycodes || *keycodes == XCB_NO_SYMBOL) return std::nullopt;
    const Grab grab{*keycodes, x11Modifiers(modifiers)};
    bool refused = false;
    for (const std::uint16_t lock : lockStates) {
        // Taken by another client: no error to the user, the presses simply never come. Without
        // owner events, the presses are the root's even over a window of the program's own.
        auto* error = xcb_request_check(connection_, xcb_grab_key_checked(connection_, 0, root_, grab.modifiers | lock, grab.keycode,
                                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        refused |= error != nullptr;
        std::free(error);
    }
    if (refused) {
        ungrab(grab);
        return std::nullopt;
    }
    grabs_.emplace(next_, grab);
    return next_++;
}

void X11HotKeys::unregisterEventHotKey(HotKeyRef hotKey) {
    const auto found = grabs_.find(hotKey);
    if (found == grabs_.end()) return;
    ungrab(found->second);
    grabs_.erase(found);
    xcb_flush(connection_);
}

void X11HotKeys::ungrab(const Grab& grab) const {
    for (const std::uint16_t lock : lockStates) {
        xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers | lock);
    }
}

std::string X11HotKeys::keyName(std::uint32_t keyCode, std::uint32_t modifiers) const {
    return session::keyCombinationName(keyCode, modifiers);
}

// One press, one action, however long the keys are held: the server repeats a held key's press,
// either alone (detectable auto-repeat) or after a release of the same moment.
bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // The grabs' keys come on the root; the same keys to a window of the program's own (the
    // hot key recorder, which holds the keyboard) are that window's.
    if (key->event != root_) return false;
    if (type == XCB_KEY_RELEASE) {
        if (!held_ || held_->keycode != key->detail) return false;
        held_->releasedAt = key->time;
        held_->down = false;
        return true;
    }
    const std::uint16_t modifiers = key->state & 0xff & ~locks;
    for (const auto& [id, grab] : grabs_) {
        if (grab.keycode != key->detail || grab.modifiers != modifiers) continue;
        const bool repeated = held_ && held_->keycode == key->detail && (held_->down || held_->releasedAt == key->time);
        held_ = Held{key->detail, true, 0};
        if (repeated) return true;
        // Copied: an action may change what is registered.
        const auto handlers = handlers_;
        for (const auto& [handler, pressed] : handlers) pressed();
        return true;
    }
    return false;
}

}  // namespace quillane::x11
