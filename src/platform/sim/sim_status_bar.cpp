#include "platform/sim/sim_status_bar.h"

#include <algorithm>
#include <stdexcept>

namespace quillane::sim {

const std::vector<MenuItem>& SimStatusItem::open() {
    if (!menu) throw std::logic_error("the status item has no menu");
    if (menu->menuNeedsUpdate) menu->menuNeedsUpdate(*menu);
    return menu->items();
}

namespace {

// Chooses the item as the user does: the menu closes before the action runs.
void chooseIn(const std::vector<MenuItem>& items, const std::string& title) {
    const auto found = std::ranges::find(items, title, &MenuItem::title);
    if (found == items.end() || !found->enabled || !found->action) throw std::logic_error("no item " + title);
    const MenuItem chosen = *found;
    chosen.action(chosen);
}

}  // namespace

void SimStatusItem::choose(const std::string& title) { chooseIn(open(), title); }

std::vector<MenuItem> SimStatusItem::openSubmenu(const std::string& submenu) {
    const auto& items = open();
    const auto found = std::ranges::find(items, submenu, &MenuItem::title);
    if (found == items.end() || !found->submenu) throw std::logic_error("no submenu " + submenu);
    return found->submenu->items();
}

void SimStatusItem::choose(const std::string& submenu, const std::string& title) { chooseIn(openSubmenu(submenu), title); }

void SimStatusItem::slide(float value) {
    const auto& items = open();
    const auto found = std::ranges::find_if(items, [](const MenuItem& i) { return i.view != nullptr; });
    if (found == items.end()) throw std::logic_error("no lens leak control");
    found->view->slider.action(value);
}

std::shared_ptr<StatusItem> SimStatusBar::statusItem() {
    items.push_back(std::make_shared<SimStatusItem>());
    items.back()->hidden = hidden;
    return items.back();
}

}  // namespace quillane::sim
