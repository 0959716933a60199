// Which displays the filter covers: all but those the user unchecked, remembered by name so
// that a display unplugged and plugged in again keeps its choice.
#include <algorithm>
#include <cmath>

#include "app/app_delegate.h"
#include "platform/platform.h"

namespace quillane {

bool AppDelegate::covers(const Screen& screen) const {
    return std::ranges::find(excludedDisplays_, screen.localizedName()) == excludedDisplays_.end();
}

// A submenu with one item per display: its name and its size in device pixels.
MenuItem AppDelegate::displaysItem() {
    MenuItem displays;
    displays.title = "Displays";
    displays.submenu = std::make_shared<Menu>();
    for (const auto& screen : platform().screenList->screens()) {
        const Rect frame = screen->frame();
        const double scale = screen->backingScaleFactor();
        MenuItem display;
        display.title = screen->localizedName() + " (" + std::to_string(std::lround(frame.width * scale)) + "×" +
                        std::to_string(std::lround(frame.height * scale)) + ")";
        display.representedObject = screen->localizedName();
        display.state = covers(*screen) ? ControlState::on : ControlState::off;
        display.action = [weak = weak_from_this()](const MenuItem& sender) {
            if (auto self = weak.lock()) self->toggleDisplay(sender);
        };
        displays.submenu->addItem(display);
    }
    return displays;
}

// A running filter starts again over the displays now chosen.
void AppDelegate::toggleDisplay(const MenuItem& sender) {
    const auto* name = std::get_if<std::string>(&sender.representedObject);
    if (!name) return;
    if (const auto excluded = std::ranges::find(excludedDisplays_, *name); excluded != excludedDisplays_.end()) {
        excludedDisplays_.erase(excluded);
    } else {
        excludedDisplays_.push_back(*name);
    }
    defaults_->setStringArray(excludedDisplays_, excludedDisplaysKey);
    if (!isOn_ && !isStarting_) return;
    turnOff();
    turnOn();
}

}  // namespace quillane
