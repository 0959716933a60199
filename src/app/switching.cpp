// Switching the filter on and off over every display, the permission prompt, captures that
// stop, and restarts when the screens change.
#include <algorithm>
#include <charconv>

#include "app/app_delegate.h"
#include "platform/platform.h"

namespace quillane {

namespace {

// A double as its shortest text that reads back the same, with at least one digit after the
// point: 1512.0, 0.5.
std::string shortest(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string written(text, end);
    if (written.find_first_of(".en") == std::string::npos) written += ".0";
    return written;
}

// Why a switch-on has no display to filter.
Error noDisplayToFilter(bool allUnchecked) {
    return {quillaneErrorDomain, 4,
            allUnchecked ? "Every display is unchecked under Displays: check one to filter it."
                         : "Quillane found no display to filter."};
}

}  // namespace

void AppDelegate::toggle() {
    if (isOn_ || isStarting_) {
        turnOff();
    } else {
        turnOn();
    }
}

void AppDelegate::turnOn() {
    waitingForDisplay_ = false;
    CaptureService& capture = *platform().captureService;
    if (!capture.preflightScreenCaptureAccess()) {
        capture.requestScreenCaptureAccess();
        explainPermission();
        return;
    }
    if (!renderer_) {
        auto made = Renderer::make();
        if (!made) return showFilterOff(made.error());
        renderer_ = *made;
    }
    isStarting_ = true;
    screenLayout_ = currentScreenLayout();
    const auto screens = platform().screenList->screens();
    Filters attempt;
    for (const auto& screen : screens) {
        if (!covers(*screen)) continue;
        if (auto filter = LiveFilter::make(*screen, renderer_, settings_)) attempt.push_back(filter);
    }
    // "On" over no display at all would cover nothing.
    if (attempt.empty()) {
        isStarting_ = false;
        const bool allUnchecked =
            !screens.empty() && std::ranges::none_of(screens, [&](const auto& screen) { return covers(*screen); });
        const Error none = noDisplayToFilter(allUnchecked);
        platform().log->log("Filter failed to start: " + none.description());
        return showFilterOff(none);
    }
    filters_ = attempt;
    for (const auto& filter : attempt) {
        filter->onStopped = stoppedCallback(filter);
        filter->show();
    }
    launch<void>(platform().mainExecutor, start(std::move(attempt)));
}

// An attempt counts only while its filters are still the delegate's own: a toggle or another
// attempt may have come while it waited.
Task<void> AppDelegate::start(Filters attempt) {
    const auto self = shared_from_this();
    const auto started = co_await LiveFilter::startAll(attempt);
    if (started) {
        if (isStarting_ && filters_ == attempt) {
            isStarting_ = false;
            isOn_ = true;
            updateIcon();
            platform().log->log("Filter on for " + std::to_string(attempt.size()) + " display(s)");
        } else {
            for (const auto& filter : attempt) filter->stop();
        }
        co_return {};
    }
    platform().log->log("Filter failed to start: " + started.error().description());
    const bool current = filters_ == attempt;
    for (const auto& filter : attempt) filter->stop();
    if (current) {
        turnOff();
        waitingForDisplay_ = platform().compositor && started.error().code == Compositor::displayHeldCode;
        showFilterOff(started.error());
    }
    co_return {};
}

void AppDelegate::displayFreed() {
    if (waitingForDisplay_ && !isOn_ && !isStarting_) turnOn();
}

void AppDelegate::turnOff() {
    waitingForDisplay_ = false;
    isStarting_ = false;
    isOn_ = false;
    for (const auto& filter : filters_) filter->stop();
    filters_.clear();
    updateIcon();
}

// Called on the capture's thread; everything else happens on the main thread, if the filter
// is still one of the delegate's.
std::function<void(const Error&)> AppDelegate::stoppedCallback(const std::shared_ptr<LiveFilter>& filter) {
    return [weak = weak_from_this(), stopped = std::weak_ptr(filter)](const Error& error) {
        platform().mainExecutor->post([weak, stopped, error] {
            const auto self = weak.lock();
            const auto filter = stopped.lock();
            if (self && filter) self->captureStopped(filter, error);
        });
    };
}

void AppDelegate::captureStopped(const std::shared_ptr<LiveFilter>& filter, const Error& error) {
    if (std::ranges::find(filters_, filter) == filters_.end()) return;
    platform().log->log("Capture stopped: " + error.description());
    // A display that went away, moved or changed its scale ended its capture: that is a new
    // layout, not a failure, and the filter starts again over the displays there are now.
    if (currentScreenLayout() != screenLayout_) return screensChanged();
    turnOff();
    // The user stopped it with the system's own controls and needs no telling.
    if (error.code != streamErrorUserStopped) showFilterOff(error);
}

void AppDelegate::showFilterOff(const Error& error) {
    answerSwitchOn(error);
    Application& application = *platform().application;
    application.activateIgnoringOtherApps();
    application.runModal({"The privacy filter is off", error.localizedDescription, {}});
}

void AppDelegate::explainPermission() {
    Application& application = *platform().application;
    const Alert alert{"Quillane needs Screen Recording access",
                      "It reads the screen to redraw it for your glasses. Nothing is saved or sent anywhere.\n\n"
                      "Switch on Quillane under Privacy & Security → Screen & System Audio Recording, let macOS "
                      "reopen the app, then turn the filter on again.",
                      {"Open System Settings", "Not Now"}};
    application.activateIgnoringOtherApps();
    if (application.runModal(alert) == alertFirstButtonReturn) {
        application.openURL(application.screenRecordingSettingsURL());
    }
}

void AppDelegate::screensChanged() {
    if (!isOn_ && !isStarting_) return;
    if (currentScreenLayout() == screenLayout_) return;
    turnOff();
    turnOn();
}

std::string AppDelegate::currentScreenLayout() const {
    std::string layout;
    for (const auto& screen : platform().screenList->screens()) {
        const auto description = screen->deviceDescription();
        const auto number = description.find("NSScreenNumber");
        const auto* value = number == description.end() ? nullptr : std::get_if<std::int64_t>(&number->second);
        const Rect frame = screen->frame();
        if (!layout.empty()) layout += "; ";
        layout += std::to_string(value ? *value : 0) + " (" + shortest(frame.x) + ", " + shortest(frame.y) + ", " +
                  shortest(frame.width) + ", " + shortest(frame.height) + ") " + shortest(screen->backingScaleFactor());
    }
    return layout;
}

}  // namespace quillane
