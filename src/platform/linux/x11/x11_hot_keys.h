#pragma once

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <map>
#include <optional>
#include <vector>

#include "platform/event_manager.h"

namespace quillane::x11 {

// Global hot keys as key grabs on the root window, on Qt's own connection, so that presses
// arrive on the main thread through Qt's native event filter. Each key is grabbed also with
// Caps Lock and Num Lock on, which would otherwise make it a different combination.
class X11HotKeys : public EventManager, public QAbstractNativeEventFilter {
public:
    X11HotKeys();
    ~X11HotKeys() override;

    std::optional<HandlerRef> installEventHandler(std::function<void()> pressed) override;
    std::optional<HotKeyRef> registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterEventHotKey(HotKeyRef hotKey) override;
    void removeEventHandler(HandlerRef handler) override { handlers_.erase(handler); }
    std::string keyName(std::uint32_t keyCode, std::uint32_t modifiers) const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
    };
    // The grabbed key last pressed: whether it is still down, and when it was let go.
    struct Held {
        xcb_keycode_t keycode;
        bool down;
        xcb_timestamp_t releasedAt;
    };
    void ungrab(const Grab& grab) const;

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::map<HandlerRef, std::function<void()>> handlers_;
    std::map<HotKeyRef, Grab> grabs_;
    std::optional<Held> held_;
    std::uint64_t next_ = 1;
};

}  // namespace quillane::x11
