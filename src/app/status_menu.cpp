// The status menu, rebuilt each time it opens, and its actions.
#include <cmath>
#include <cstdio>

#include "app/app_delegate.h"
#include "platform/platform.h"

namespace quillane {

namespace {

MenuItem item(std::string title, std::function<void(const MenuItem&)> action, std::string keyEquivalent = "") {
    MenuItem made;
    made.title = std::move(title);
    made.action = std::move(action);
    made.keyEquivalent = std::move(keyEquivalent);
    return made;
}

ControlState stateOf(bool on) { return on ? ControlState::on : ControlState::off; }

}  // namespace

void AppDelegate::menuNeedsUpdate(Menu& menu) {
    menu.removeAllItems();
    const auto weak = weak_from_this();
    // Each action reaches the delegate only while it exists.
    auto action = [weak](void (AppDelegate::*method)(const MenuItem&)) {
        return [weak, method](const MenuItem& sender) {
            if (auto self = weak.lock()) (*self.*method)(sender);
        };
    };
    auto plain = [weak](void (AppDelegate::*method)()) {
        return [weak, method](const MenuItem&) {
            if (auto self = weak.lock()) (*self.*method)();
        };
    };

    menu.addItem(onOffItem());
    if (!hotKeyInEffect_) {
        MenuItem why = item(noHotKey_, nullptr);
        why.enabled = false;
        menu.addItem(why);
    }
    menu.addItem(MenuItem::separatorItem());
    for (const Glasses glasses : Glasses::allCases) {
        MenuItem choice = item(std::string(glasses.title()), action(&AppDelegate::chooseGlasses));
        choice.representedObject = std::string(glasses.rawValue());
        choice.state = stateOf(glasses == settings_.glasses);
        menu.addItem(choice);
    }
    // The text level and the lens leak shape only a picture that is solved for the glasses: with
    // red and blue glasses, and with green ones under Stronger Privacy.
    if (settings_.equalBrightnessChannels()) {
        menu.addItem(MenuItem::separatorItem());
        MenuItem heading = item("Text Through the Glasses", nullptr);
        heading.enabled = false;
        menu.addItem(heading);
        for (const TextLevel& level : FilterSettings::textLevels) {
            MenuItem choice = item(std::string(level.title), action(&AppDelegate::chooseTextLevel));
            choice.representedObject = level.level;
            choice.state = stateOf(level.level == settings_.textLevel);
            choice.indentationLevel = 1;
            menu.addItem(choice);
        }
        menu.addItem(MenuItem::separatorItem());
        MenuItem lensLeak;
        lensLeak.view = lensLeakView();
        menu.addItem(lensLeak);
    }
    menu.addItem(MenuItem::separatorItem());
    MenuItem stronger = item("Stronger Privacy (dimmer page)", plain(&AppDelegate::toggleStrongerPrivacy));
    stronger.state = stateOf(settings_.strongerPrivacy);
    menu.addItem(stronger);
    menu.addItem(MenuItem::separatorItem());
    MenuItem invert = item("Invert (for Dark Mode)", plain(&AppDelegate::toggleInvert));
    invert.state = stateOf(settings_.invert);
    menu.addItem(invert);
    menu.addItem(MenuItem::separatorItem());
    menu.addItem(displaysItem());
    if (!platform().eventManager->whyNoRebinding()) menu.addItem(item("Hot Key…", plain(&AppDelegate::recordHotKey)));
    MenuItem login = item("Start at Login", plain(&AppDelegate::toggleStartAtLogin));
    login.state = stateOf(platform().loginItem->isEnabled());
    menu.addItem(login);
    menu.addItem(MenuItem::separatorItem());
    menu.addItem(item("Quit Quillane", [](const MenuItem&) { platform().application->terminate(); }, "q"));
}

std::shared_ptr<LensLeakView> AppDelegate::lensLeakView() {
    auto view = std::make_shared<LensLeakView>();
    view->label = std::make_shared<MenuLabel>(lensLeakTitle());
    view->slider = {settings_.lensLeak, 0.0f, FilterSettings::maximumLensLeak, true,
                    [weak = weak_from_this()](float value) {
                        if (auto self = weak.lock()) self->lensLeakChanged(value);
                    }};
    view->hint = "Dots visible through the glasses? Raise until they go.";
    // The slider's range in steps that grow as the leak does; the one closest to the leak now is
    // checked.
    view->steps = std::make_shared<Menu>();
    constexpr int percents[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25};
    const int now = int(std::lround(settings_.lensLeak * 100.0f));
    for (const int percent : percents) {
        MenuItem step = item(std::to_string(percent) + "%", [weak = weak_from_this(), percent](const MenuItem&) {
            if (auto self = weak.lock()) self->lensLeakChanged(float(percent) / 100.0f);
        });
        step.state = stateOf(percent == now);
        view->steps->addItem(step);
    }
    lensLeakLabel_ = view->label;
    return view;
}

std::string AppDelegate::lensLeakTitle() const {
    // Printed rather than cast to an integer, in double so it can't overflow: a hand-edited
    // store may hold any finite number. Adding 0 turns a rounded -0 into 0.
    char percent[64];
    std::snprintf(percent, sizeof percent, "%.0f", std::round(double(settings_.lensLeak) * 100.0) + 0.0);
    return "Lens Leak Correction: " + std::string(percent) + "%";
}

void AppDelegate::pushSettings() {
    for (const auto& filter : filters_) filter->update(settings_);
    announceState();
}

void AppDelegate::chooseGlasses(const MenuItem& sender) {
    const auto* rawValue = std::get_if<std::string>(&sender.representedObject);
    const auto glasses = rawValue ? Glasses::fromRawValue(*rawValue) : std::nullopt;
    if (!glasses) return;
    settings_.glasses = *glasses;
    defaults_->setString(*rawValue, glassesKey);
    pushSettings();
}

void AppDelegate::chooseTextLevel(const MenuItem& sender) {
    const auto* level = std::get_if<float>(&sender.representedObject);
    if (!level) return;
    settings_.textLevel = *level;
    defaults_->setFloat(*level, textLevelKey);
    pushSettings();
}

void AppDelegate::lensLeakChanged(float sliderValue) {
    // The leak moves in steps of 0.01 while the slider itself moves freely.
    settings_.lensLeak = std::round(sliderValue * 100.0f) / 100.0f;
    defaults_->setFloat(settings_.lensLeak, lensLeakKey);
    if (auto label = lensLeakLabel_.lock()) label->setStringValue(lensLeakTitle());
    pushSettings();
}

void AppDelegate::toggleInvert() {
    settings_.invert = !settings_.invert;
    defaults_->setBool(settings_.invert, invertKey);
    pushSettings();
}

void AppDelegate::toggleStrongerPrivacy() {
    settings_.strongerPrivacy = !settings_.strongerPrivacy;
    defaults_->setBool(settings_.strongerPrivacy, strongerPrivacyKey);
    pushSettings();
}

void AppDelegate::toggleStartAtLogin() {
    LoginItem& loginItem = *platform().loginItem;
    if (auto changed = loginItem.setEnabled(!loginItem.isEnabled()); !changed) {
        Application& application = *platform().application;
        application.activateIgnoringOtherApps();
        application.runModal({"Start at Login is unchanged", changed.error().localizedDescription, {}});
    }
}

}  // namespace quillane
