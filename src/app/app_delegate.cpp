// Launch, the persisted settings and the status item's icon.
#include "app/app_delegate.h"

#include <type_traits>

#include "platform/platform.h"

namespace quillane {

AppDelegate::AppDelegate() : statusItem_(platform().statusBar->statusItem()), defaults_(platform().userDefaults) {}

void AppDelegate::applicationDidFinishLaunching() {
    restoreSettings();
    auto menu = std::make_shared<Menu>();
    menu->menuNeedsUpdate = [weak = weak_from_this()](Menu& opening) {
        if (auto self = weak.lock()) self->menuNeedsUpdate(opening);
    };
    statusItem_->setMenu(menu);
    updateIcon();
    registerHotKey();
    explainHiddenStatusItem();
    platform().screenList->observeScreenParameters([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->screensChanged();
            self->announceState();
        }
    });
    defaults_->observeChanges([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->settingsChanged();
    });
    if (const auto& compositor = platform().compositor) {
        compositor->onDisplayFreed = [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->displayFreed();
        };
    }
    publishControl();
}

void AppDelegate::applicationWillTerminate() { turnOff(); }

// What was stored is used as it is, but for a value its key's type can't take (junk text, a
// number that is not finite): that one is left out, as if absent, and logged.
void AppDelegate::restoreSettings() {
    settings_.glasses = Glasses::fromRawValue(defaults_->stringForKey(glassesKey).value_or("")).value_or(Glasses::red);
    // Until the user chooses, inversion follows the desktop's light or dark style of the moment.
    settings_.invert = usable(invertKey, defaults_->boolForKey(invertKey)).value_or(platform().application->prefersDarkAppearance());
    if (auto level = usable(textLevelKey, defaults_->floatForKey(textLevelKey))) settings_.textLevel = *level;
    settings_.lensLeak = usable(lensLeakKey, defaults_->floatForKey(lensLeakKey)).value_or(0.0f);
    settings_.strongerPrivacy = usable(strongerPrivacyKey, defaults_->boolForKey(strongerPrivacyKey)).value_or(false);
    excludedDisplays_ = defaults_->stringArrayForKey(excludedDisplaysKey).value_or(std::vector<std::string>{});
}

template <typename T>
std::optional<T> AppDelegate::usable(const char* key, std::optional<T> stored) const {
    if (!stored && defaults_->hasObjectForKey(key)) {
        platform().log->log(std::string("Ignored the stored ") + key + ": not " +
                            (std::is_same_v<T, bool> ? "true or false" : "a finite number"));
    }
    return stored;
}

// The icon shows the state to the user, and the bus to scripts and panels.
void AppDelegate::updateIcon() {
    announceState();
    if (!statusItem_->hasButton()) return;
    StatusImage image{"eyeglasses", isOn_ ? "Quillane (on)" : "Quillane (off)", !isOn_, std::nullopt};
    // On: red, whatever the glasses. Off: the bar's own monochrome style.
    if (isOn_) image.palette = SystemColor::red;
    statusItem_->setImage(image);
    statusItem_->setToolTip(toolTip());
}

}  // namespace quillane
