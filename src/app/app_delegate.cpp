// Launch, the persisted settings and the status item's icon.
#include "app/app_delegate.h"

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
    hotKey_ = std::make_shared<HotKey>(hotKeyCode, hotKeyModifiers, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->toggle();
    });
    platform().screenList->observeScreenParameters([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->screensChanged();
    });
}

void AppDelegate::applicationWillTerminate() { turnOff(); }

// What was stored is used as it is; the renderer clamps what reaches the GPU.
void AppDelegate::restoreSettings() {
    settings_.glasses = Glasses::fromRawValue(defaults_->stringForKey(glassesKey).value_or("")).value_or(Glasses::red);
    // Until the user chooses, inversion follows the desktop's light or dark style of the moment.
    settings_.invert = defaults_->hasObjectForKey(invertKey) ? defaults_->boolForKey(invertKey)
                                                              : platform().application->prefersDarkAppearance();
    if (defaults_->hasObjectForKey(textLevelKey)) settings_.textLevel = defaults_->floatForKey(textLevelKey);
    settings_.lensLeak = defaults_->floatForKey(lensLeakKey);
    settings_.strongerPrivacy = defaults_->boolForKey(strongerPrivacyKey);
}

void AppDelegate::updateIcon() {
    if (!statusItem_->hasButton()) return;
    StatusImage image{"eyeglasses", isOn_ ? "Quillane (on)" : "Quillane (off)", !isOn_, std::nullopt};
    // On: red, whatever the glasses. Off: the bar's own monochrome style.
    if (isOn_) image.palette = SystemColor::red;
    statusItem_->setImage(image);
    statusItem_->setToolTip("Quillane: " + platform().eventManager->keyName(hotKeyCode, hotKeyModifiers) +
                            " turns the filter on and off");
}

}  // namespace quillane
