#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_manager.h"

namespace quillane::sim {

// Hot keys a test presses.
class SimEventManager : public EventManager {
public:
    std::optional<HandlerRef> installEventHandler(std::function<void()> pressed) override;
    std::optional<HotKeyRef> registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterEventHotKey(HotKeyRef hotKey) override { hotKeys.erase(hotKey); }
    void removeEventHandler(HandlerRef handler) override { handlers.erase(handler); }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> boundKey(HotKeyRef hotKey) const override;
    std::string keyName(std::uint32_t keyCode, std::uint32_t modifiers) const override;
    std::optional<std::string> whyNoRebinding() const override { return noRebinding; }

    // Presses the keys: every handler runs once if they are registered.
    void press(std::uint32_t keyCode, std::uint32_t modifiers);

    // The key the desktop binds in place of any asked for, as GNOME binds the one of its own
    // settings.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> bindsInstead;
    // Why the program can't choose its key here, where the desktop's settings do.
    std::optional<std::string> noRebinding;
    // Keys another application holds.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
    std::map<HandlerRef, std::function<void()>> handlers;
    std::map<HotKeyRef, std::pair<std::uint32_t, std::uint32_t>> hotKeys;

private:
    std::uint64_t next_ = 1;
};

}  // namespace quillane::sim
