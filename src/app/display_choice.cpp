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
        MenuItem display;
        display.title = displayTitle(*screen);
        display.representedObject = screen->localizedName();
        display.state = covers(*screen) ? ControlState::on : ControlState::off;
        display.action = [weak = weak_from_this()](const MenuItem& sender) {
            if (auto self = weak.lock()) self->toggleDisplay(sender);
        };
        displays.submenu->addItem(display);
    }
    return displays;
}

std::string AppDelegate::displayTitle(const Screen& screen) const {
    const Rect frame = screen.frame();
    const double scale = screen.backingScaleFactor();
    return screen.localizedName() + " (" + std::to_string(std::lround(frame.width * scale)) + "×" +
           std::to_string(std::lround(frame.height * scale)) + ")";
}

void AppDelegate::toggleDisplay(const MenuItem& sender) {
    const auto* name = std::get_if<std::string>(&sender.representedObject);
    if (!name) return;
    auto excluded = excludedDisplays_;
    if (const auto found = std::ranges::find(excluded, *name); found != excluded.end()) {
        excluded.erase(found);
    } else {
        excluded.push_back(*name);
    }
    (void)setExcludedDisplays(std::move(excluded));
}

// A running filter starts again over the displays now chosen. Names are kept as the settings
// file's list holds them: none empty, none twice.
std::expected<void, Error> AppDelegate::setExcludedDisplays(std::vector<std::string> names) {
    for (auto name = names.begin(); name != names.end(); ++name) {
        if (name->empty() || std::find(names.begin(), name, *name) != name) {
            return std::unexpected(Error{quillaneErrorDomain, ControlError::invalidValue,
                                         "excludedDisplays takes names, none empty and none twice"});
        }
    }
    if (names == excludedDisplays_) return {};
    excludedDisplays_ = std::move(names);
    defaults_->setStringArray(excludedDisplays_, excludedDisplaysKey);
    if (isOn_ || isStarting_) {
        turnOff();
        turnOn();
    }
    announceState();
    return {};
}

}  // namespace quillane
