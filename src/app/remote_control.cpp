// Control from other programs of the session: scripts, desktop shortcuts, status panels. They
// see what the menu shows and can change what the menu changes, with the checks the settings
// file's values get.
#include <charconv>
#include <cmath>

#include "app/app_delegate.h"
#include "platform/platform.h"

namespace quillane {

namespace {

Error refused(int code, std::string why) { return {quillaneErrorDomain, code, std::move(why)}; }

std::string shown(double number) {
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, number).ptr};
}

// A number within its key's range, or why not: the settings file's words for it.
std::expected<float, Error> numberIn(const ControlValue& value, const char* key, double minimum, double maximum) {
    const auto* number = std::get_if<double>(&value);
    const std::string range = " from " + shown(minimum) + " to " + shown(maximum);
    if (!number) return std::unexpected(refused(ControlError::invalidValue, std::string(key) + " takes a number" + range));
    if (!std::isfinite(*number) || *number < minimum || *number > maximum) {
        return std::unexpected(refused(ControlError::invalidValue, std::string(key) + " takes a finite number" + range +
                                                                      ", not " + shown(*number)));
    }
    return float(*number);
}

std::expected<bool, Error> flag(const ControlValue& value, const char* key) {
    if (const auto* set = std::get_if<bool>(&value)) return *set;
    return std::unexpected(refused(ControlError::invalidValue, std::string(key) + " takes true or false"));
}

// A setting as the number it is written as: 0.13, not the double nearest the float 0.13.
double asWritten(float number) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    double value = 0;
    std::from_chars(text, end, value);
    return value;
}

}  // namespace

void AppDelegate::publishControl() {
    const auto weak = weak_from_this();
    // Acted on after the answer: what it brings may be an alert, which waits for the user.
    auto call = [weak](void (AppDelegate::*method)()) {
        return [weak, method] {
            platform().mainExecutor->post([weak, method] {
                if (auto self = weak.lock()) (*self.*method)();
            });
        };
    };
    ControlHandlers handlers{
        .turnOn = call(&AppDelegate::remoteTurnOn),
        .turnOff = call(&AppDelegate::remoteTurnOff),
        .toggle = call(&AppDelegate::toggle),
        .turnOnAndWait =
            [weak](std::function<void(std::optional<Error>)> done) {
                platform().mainExecutor->post([weak, done = std::move(done)] {
                    if (auto self = weak.lock()) self->remoteTurnOnAndWait(done);
                });
            },
        .state =
            [weak] {
                const auto self = weak.lock();
                return self ? self->controlState() : ControlValues{};
            },
        .set =
            [weak](const std::string& name, const ControlValue& value) -> std::expected<void, Error> {
                const auto self = weak.lock();
                if (!self) return std::unexpected(refused(ControlError::failed, "Quillane is ending."));
                return self->setControl(name, value);
            },
        .quit = [] { platform().mainExecutor->post([] { platform().application->terminate(); }); }};
    if (auto published = platform().controlBus->publish(std::move(handlers)); !published) {
        platform().log->log("Scripts can't reach Quillane: " + published.error().description());
        return;
    }
    announced_ = controlState();
}

ControlValues AppDelegate::controlState() const {
    std::vector<ControlDisplay> displays;
    for (const auto& screen : platform().screenList->screens()) {
        displays.push_back({screen->localizedName(), displayTitle(*screen), covers(*screen)});
    }
    const std::string hotKey =
        hotKeyInEffect_ ? platform().eventManager->keyName(hotKeyInEffect_->keyCode, hotKeyInEffect_->modifiers) : "";
    return {{"on", isOn_},
            {glassesKey, std::string(settings_.glasses.rawValue())},
            {textLevelKey, asWritten(settings_.textLevel)},
            {lensLeakKey, asWritten(settings_.lensLeak)},
            {invertKey, settings_.invert},
            {strongerPrivacyKey, settings_.strongerPrivacy},
            {"displays", displays},
            {excludedDisplaysKey, excludedDisplays_},
            {hotKeyKey, hotKey},
            {"hotKeyProblem", hotKeyInEffect_ ? std::string() : noHotKey_},
            {"startAtLogin", platform().loginItem->isEnabled()}};
}

// Each as the menu's own action does it, so that the file and the live filter follow alike.
std::expected<void, Error> AppDelegate::setControl(const std::string& name, const ControlValue& value) {
    const auto result = [&]() -> std::expected<void, Error> {
        if (name == glassesKey) {
            const auto* rawValue = std::get_if<std::string>(&value);
            if (!rawValue || !Glasses::fromRawValue(*rawValue)) {
                return std::unexpected(refused(ControlError::invalidValue, "glasses takes red, green or blue"));
            }
            MenuItem chosen;
            chosen.representedObject = *rawValue;
            chooseGlasses(chosen);
        } else if (name == textLevelKey) {
            const auto level = numberIn(value, textLevelKey, 0, 1);
            if (!level) return std::unexpected(level.error());
            MenuItem chosen;
            chosen.representedObject = *level;
            chooseTextLevel(chosen);
        } else if (name == lensLeakKey) {
            const auto leak = numberIn(value, lensLeakKey, 0, FilterSettings::maximumLensLeak);
            if (!leak) return std::unexpected(leak.error());
            lensLeakChanged(*leak);
        } else if (name == invertKey || name == strongerPrivacyKey) {
            const auto on = flag(value, name.c_str());
            if (!on) return std::unexpected(on.error());
            const bool invert = name == invertKey;
            if (*on != (invert ? settings_.invert : settings_.strongerPrivacy)) invert ? toggleInvert() : toggleStrongerPrivacy();
        } else if (name == excludedDisplaysKey) {
            const auto* names = std::get_if<std::vector<std::string>>(&value);
            if (!names) return std::unexpected(refused(ControlError::invalidValue, "excludedDisplays takes a list of names"));
            return setExcludedDisplays(*names);
        } else if (name == hotKeyKey) {
            const auto* text = std::get_if<std::string>(&value);
            if (!text) return std::unexpected(refused(ControlError::invalidValue, "hotKey takes a key combination as text"));
            return chooseHotKey(*text);
        } else if (name == "startAtLogin") {
            const auto on = flag(value, "startAtLogin");
            if (!on) return std::unexpected(on.error());
            auto changed = platform().loginItem->setEnabled(*on);
            if (!changed) return std::unexpected(refused(ControlError::failed, changed.error().localizedDescription));
        } else if (controlState().contains(name)) {
            return std::unexpected(refused(ControlError::readOnly, name + " can't be set"));
        } else {
            return std::unexpected(refused(ControlError::readOnly, "there is no " + name));
        }
        return {};
    }();
    announceState();
    return result;
}

// On while on or starting, off while off: asking again changes nothing.
void AppDelegate::remoteTurnOn() {
    if (!isOn_ && !isStarting_) turnOn();
}

// Also a filter that waits for a display another program holds stays off.
void AppDelegate::remoteTurnOff() {
    if (isOn_ || isStarting_ || waitingForDisplay_) turnOff();
}

void AppDelegate::remoteTurnOnAndWait(std::function<void(std::optional<Error>)> done) {
    if (isOn_) return done(std::nullopt);
    switchOnWaiters_.push_back(std::move(done));
    remoteTurnOn();
    // A switch-on that ended before it began has said why in an alert, and told the waiters.
    if (!isStarting_ && !isOn_) answerSwitchOn(refused(ControlError::notOn, "The filter did not start."));
}

void AppDelegate::answerSwitchOn(const std::optional<Error>& outcome) {
    for (const auto& done : std::exchange(switchOnWaiters_, {})) done(outcome);
}

void AppDelegate::announceState() {
    if (isOn_) answerSwitchOn(std::nullopt);
    // Off for good, not off on the way to a restart: checked once the restart had its chance.
    if (!isOn_ && !isStarting_ && !switchOnWaiters_.empty()) {
        platform().mainExecutor->post([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (self && !self->isOn_ && !self->isStarting_) {
                self->answerSwitchOn(refused(ControlError::notOn, "The filter was switched off before it was on."));
            }
        });
    }
    if (!announced_) return;
    ControlValues state = controlState();
    if (state == *announced_) return;
    announced_ = state;
    platform().controlBus->stateChanged(state);
}

// What another program wrote into the settings file replaces what the application had.
void AppDelegate::settingsChanged() {
    const auto excluded = excludedDisplays_;
    restoreSettings();
    if (defaults_->stringForKey(hotKeyKey) != hotKeySetting_) {
        hotKey_.reset();
        hotKeyInEffect_.reset();
        registerHotKey();
    }
    if (excludedDisplays_ != excluded && (isOn_ || isStarting_)) {
        turnOff();
        turnOn();
    }
    pushSettings();
}

}  // namespace quillane
