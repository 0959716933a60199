#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quillane {

// Global hot keys, whichever application is active. Keys and modifiers are given as the
// Carbon Event Manager numbers them, which every platform maps to its own.
class EventManager {
public:
    using HandlerRef = std::uint64_t;
    using HotKeyRef = std::uint64_t;

    // Carbon's modifier bits.
    static constexpr std::uint32_t cmdKey = 256;
    static constexpr std::uint32_t shiftKey = 512;
    static constexpr std::uint32_t optionKey = 2048;
    static constexpr std::uint32_t controlKey = 4096;

    virtual ~EventManager() = default;
    // Calls `pressed` on the main thread for each press of a registered hot key; none when the
    // handler cannot be installed.
    virtual std::optional<HandlerRef> installEventHandler(std::function<void()> pressed) = 0;
    // None when the system refuses the key, for example because it is taken.
    virtual std::optional<HotKeyRef> registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
    virtual void unregisterEventHotKey(HotKeyRef hotKey) = 0;
    // The key (code and modifiers) whose presses come for a registered hot key, where the
    // desktop bound another than the one asked for: one the user chose in the desktop's own
    // settings. None when they come from the key asked for.
    virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> boundKey(HotKeyRef) const { return std::nullopt; }
    virtual void removeEventHandler(HandlerRef handler) = 0;
    // Binds the key the user chose just now, in place of `hotKey` when there is one, over any
    // binding the desktop kept; none, leaving `hotKey` as it was, when the system refuses it.
    virtual std::optional<HotKeyRef> rebindEventHotKey(std::optional<HotKeyRef> hotKey, std::uint32_t keyCode,
                                                       std::uint32_t modifiers) {
        const auto bound = registerEventHotKey(keyCode, modifiers);
        if (bound && hotKey) unregisterEventHotKey(*hotKey);
        return bound;
    }
    // Who holds the key, where the desktop tells: the name its settings show.
    virtual std::optional<std::string> holderOf(std::uint32_t, std::uint32_t) const { return std::nullopt; }
    // Why the program can't choose its key on this desktop, where it can't: the desktop's own
    // settings do.
    virtual std::optional<std::string> whyNoRebinding() const { return std::nullopt; }
    // The key with its modifiers, named as this desktop names them ("⌃⌥⌘P", "Ctrl+Alt+Super+P").
    virtual std::string keyName(std::uint32_t keyCode, std::uint32_t modifiers) const = 0;
};

}  // namespace quillane
