// Control from other programs of the session: scripts, desktop shortcuts, status panels. They
// can do what the menu's first item does, and learn the filter's state.
#include "app/app_delegate.h"
#include "platform/platform.h"

namespace quillane {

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
    ControlHandlers handlers{call(&AppDelegate::remoteTurnOn), call(&AppDelegate::remoteTurnOff),
                             call(&AppDelegate::toggle), [weak] {
                                 const auto self = weak.lock();
                                 return self ? self->controlStatus() : ControlStatus{};
                             }};
    if (auto published = platform().controlBus->publish(std::move(handlers)); !published) {
        platform().log->log("Scripts can't reach Quillane: " + published.error().description());
        return;
    }
    announced_ = controlStatus();
}

ControlStatus AppDelegate::controlStatus() const {
    return {isOn_, std::string(settings_.glasses.rawValue()), settings_.strongerPrivacy};
}

// On while on or starting, off while off: asking again changes nothing.
void AppDelegate::remoteTurnOn() {
    if (!isOn_ && !isStarting_) turnOn();
}

// Also a filter that waits for a display another program holds stays off.
void AppDelegate::remoteTurnOff() {
    if (isOn_ || isStarting_ || waitingForDisplay_) turnOff();
}

void AppDelegate::announceState() {
    if (!announced_) return;
    const ControlStatus status = controlStatus();
    if (status == *announced_) return;
    announced_ = status;
    platform().controlBus->stateChanged(status);
}

}  // namespace quillane
