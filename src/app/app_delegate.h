#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/hot_key.h"
#include "app/key_combination.h"
#include "display/live_filter.h"
#include "filter/filter_settings.h"
#include "filter/renderer.h"
#include "platform/control_bus.h"
#include "platform/menu.h"
#include "platform/screen.h"
#include "platform/status_bar.h"
#include "platform/task.h"
#include "platform/user_defaults.h"

namespace quillane {

// The menu-bar application: the status item and its menu, the user's settings and their
// store, switching the filter on and off over every display, and the global hot key. Lives on
// the main thread for the whole run.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // The global hot key unless the user chose another, as the Carbon Event Manager numbers it:
    // control-option-command-P.
    static constexpr std::int64_t hotKeyCode = 35;
    static constexpr std::int64_t hotKeyModifiers = EventManager::cmdKey + EventManager::optionKey + EventManager::controlKey;

    // Where each setting is stored.
    static constexpr const char* glassesKey = "glasses";
    static constexpr const char* invertKey = "invert";
    static constexpr const char* textLevelKey = "textLevel";
    static constexpr const char* lensLeakKey = "lensLeak";
    static constexpr const char* strongerPrivacyKey = "strongerPrivacy";
    // The hot key as text ("Ctrl+Alt+Super+P"), and the names of the displays left unfiltered.
    static constexpr const char* hotKeyKey = "hotKey";
    static constexpr const char* excludedDisplaysKey = "excludedDisplays";

    AppDelegate();

    // Launch: restores the settings, attaches the menu, shows the icon, registers the hot key
    // and the screen observer. The filter starts off.
    void applicationDidFinishLaunching();
    // The application is about to end: the filter goes off, so that no overlay or capture
    // outlives it.
    void applicationWillTerminate();

    // The status menu and its actions.
    void menuNeedsUpdate(Menu& menu);
    void chooseGlasses(const MenuItem& sender);
    void chooseTextLevel(const MenuItem& sender);
    void lensLeakChanged(float sliderValue);
    void toggleInvert();
    void toggleStrongerPrivacy();
    void toggleDisplay(const MenuItem& sender);
    void toggleStartAtLogin();
    std::string lensLeakTitle() const;

    // Switching.
    void toggle();
    void turnOn();
    void turnOff();
    void screensChanged();
    // A display that another program filtered is free: the filter comes on if it waited for it.
    void displayFreed();
    std::string currentScreenLayout() const;

    // What scripts and panels see of the application, and the operations they may ask for.
    ControlValues controlState() const;
    void remoteTurnOn();
    void remoteTurnOff();
    // Switches on, and calls `done` once the filter is on (with none) or is not (with why).
    void remoteTurnOnAndWait(std::function<void(std::optional<Error>)> done);
    // Sets one value of the control state as the menu would; refused, changing nothing, when
    // the value is not one the settings file takes.
    std::expected<void, Error> setControl(const std::string& name, const ControlValue& value);
    // The settings file changed under the application: its values apply at once.
    void settingsChanged();

    // The hot key becomes this combination (the settings file's form), bound at once and
    // stored; the empty text leaves none. Refused, keeping the key there was, when the text is no
    // combination or another program holds it.
    std::expected<void, Error> chooseHotKey(const std::string& text);
    void recordHotKey();

    bool isOn() const { return isOn_; }
    bool isStarting() const { return isStarting_; }
    const FilterSettings& settings() const { return settings_; }
    // The hot key in effect; none when the stored one is no combination, or is taken.
    std::optional<KeyCombination> hotKeyInEffect() const { return hotKeyInEffect_; }
    const std::vector<std::shared_ptr<LiveFilter>>& filters() const { return filters_; }

private:
    using Filters = std::vector<std::shared_ptr<LiveFilter>>;

    void updateIcon();
    void restoreSettings();
    template <typename T>
    std::optional<T> usable(const char* key, std::optional<T> stored) const;
    void pushSettings();
    void registerHotKey();
    void explainHiddenStatusItem();
    std::string toolTip() const;
    MenuItem onOffItem();
    void publishControl();
    void announceState();
    void answerSwitchOn(const std::optional<Error>& outcome);
    std::expected<void, Error> setExcludedDisplays(std::vector<std::string> names);
    std::string displayTitle(const Screen& screen) const;
    MenuItem displaysItem();
    bool covers(const Screen& screen) const;
    Task<void> start(Filters attempt);
    std::function<void(const Error&)> stoppedCallback(const std::shared_ptr<LiveFilter>& filter);
    void captureStopped(const std::shared_ptr<LiveFilter>& filter, const Error& error);
    void explainPermission();
    void showFilterOff(const Error& error);
    std::shared_ptr<LensLeakView> lensLeakView();

    std::shared_ptr<StatusItem> statusItem_;
    std::shared_ptr<Renderer> renderer_;
    Filters filters_;
    bool isOn_ = false;
    bool isStarting_ = false;
    // The last switch-on found a display that another program filters, and the filter was not
    // switched since: it comes on once the display is free.
    bool waitingForDisplay_ = false;
    FilterSettings settings_;
    std::shared_ptr<HotKey> hotKey_;
    std::optional<KeyCombination> hotKeyInEffect_;
    // Why there is no hot key, when there is none.
    std::string noHotKey_;
    std::vector<std::string> excludedDisplays_;
    // The state scripts were told last; none until they can be told.
    std::optional<ControlValues> announced_;
    // Who waits for the outcome of a switch-on.
    std::vector<std::function<void(std::optional<Error>)>> switchOnWaiters_;
    // The stored hot key text the key in effect was made from.
    std::optional<std::string> hotKeySetting_;
    std::string screenLayout_;
    std::shared_ptr<UserDefaults> defaults_;
    // The label of the most recently built menu's lens leak control, while it exists.
    std::weak_ptr<MenuLabel> lensLeakLabel_;
};

}  // namespace quillane
