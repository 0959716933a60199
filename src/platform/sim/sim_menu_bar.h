#pragma once

// The simulated menu-bar side: a status bar whose items and menus a test opens and clicks,
// a settings store in memory, hot keys a test presses, and a log it reads.

#include <map>
#include <optional>
#include <variant>

#include "platform/event_manager.h"
#include "platform/log.h"
#include "platform/status_bar.h"
#include "platform/user_defaults.h"

namespace quillane::sim {

class SimStatusItem : public StatusItem {
public:
    bool hasButton() const override { return withButton; }
    void setImage(std::optional<StatusImage> picture) override { image = std::move(picture); }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setMenu(std::shared_ptr<Menu> attached) override { menu = std::move(attached); }

    // Opens the menu as the user would: it is filled first.
    const std::vector<MenuItem>& open();
    // Opens the menu and chooses the item with this title.
    void choose(const std::string& title);
    // Opens the menu and drags the lens leak slider to `value`.
    void slide(float value);

    bool withButton = true;
    std::optional<StatusImage> image;
    std::string toolTip;
    std::shared_ptr<Menu> menu;
};

class SimStatusBar : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItem() override;
    std::vector<std::shared_ptr<SimStatusItem>> items;
};

// Values under keys, read back the way a real store converts them.
class SimUserDefaults : public UserDefaults {
public:
    using Value = std::variant<std::string, bool, float>;

    bool hasObjectForKey(const std::string& key) const override { return values.contains(key); }
    std::optional<std::string> stringForKey(const std::string& key) const override;
    std::optional<bool> boolForKey(const std::string& key) const override;
    std::optional<float> floatForKey(const std::string& key) const override;
    void setString(const std::string& value, const std::string& key) override { values[key] = value; }
    void setBool(bool value, const std::string& key) override { values[key] = value; }
    void setFloat(float value, const std::string& key) override { values[key] = value; }

    std::map<std::string, Value> values;
};

class SimEventManager : public EventManager {
public:
    std::optional<HandlerRef> installEventHandler(std::function<void()> pressed) override;
    std::optional<HotKeyRef> registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterEventHotKey(HotKeyRef hotKey) override { hotKeys.erase(hotKey); }
    void removeEventHandler(HandlerRef handler) override { handlers.erase(handler); }
    std::string keyName(std::uint32_t keyCode, std::uint32_t modifiers) const override;

    // Presses the keys: every handler runs once if they are registered.
    void press(std::uint32_t keyCode, std::uint32_t modifiers);

    // Keys another application holds.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
    std::map<HandlerRef, std::function<void()>> handlers;
    std::map<HotKeyRef, std::pair<std::uint32_t, std::uint32_t>> hotKeys;

private:
    std::uint64_t next_ = 1;
};

class SimLog : public Log {
public:
    void log(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

}  // namespace quillane::sim
