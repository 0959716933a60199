#include "platform/sim/sim_status_bar.h"

#include <algorithm>
#include <stdexcept>

namespace quillane::sim {

const std::vector<MenuItem>& SimStatusItem::open() {
    if (!menu) throw std::logic_error("the status item has no menu");
    if (menu->menuNeedsUpdate) menu->menuNeedsUpdate(*menu);
    return menu->items();
}

void SimStatusItem::choose(const std::string& title) {
    const auto& items = open();
    const auto found = std::ranges::find(items, title, &MenuItem::title);
    if (found == items.end() || !found->enabled || !found->action) throw std::logic_error("no item " + title);
    // The menu closes before the action runs, as it does for the user.
    const MenuItem chosen = *found;
    chosen.action(chosen);
}

void SimStatusItem::slide(float value) {
    const auto& items = open();
    const auto found = std::ranges::find_if(items, [](const MenuItem& i) { return i.view != nullptr; });
    if (found == items.end()) throw std::logic_error("no lens leak control");
    found->view->slider.action(value);
}

std::shared_ptr<StatusItem> SimStatusBar::statusItem() {
    items.push_back(std::make_shared<SimStatusItem>());
    return items.back();
}

}  // namespace quillane::sim
