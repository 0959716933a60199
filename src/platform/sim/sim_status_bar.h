#pragma once

// The simulated menu-bar side: a status bar whose items and menus a test opens and clicks.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status_bar.h"

namespace quillane::sim {

class SimStatusItem : public StatusItem {
public:
    bool hasButton() const override { return withButton; }
    void setImage(std::optional<StatusImage> picture) override { image = std::move(picture); }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setMenu(std::shared_ptr<Menu> attached) override { menu = std::move(attached); }
    std::optional<std::string> whyHidden() const override { return hidden; }

    // Opens the menu as the user would: it is filled first.
    const std::vector<MenuItem>& open();
    // Opens the menu and chooses the item with this title.
    void choose(const std::string& title);
    // Opens the menu, then the submenu of the item titled `submenu`: its items.
    std::vector<MenuItem> openSubmenu(const std::string& submenu);
    // Opens the menu, then the submenu, and chooses the item with this title there.
    void choose(const std::string& submenu, const std::string& title);
    // Opens the menu and drags the lens leak slider to `value`.
    void slide(float value);

    bool withButton = true;
    // Why the desktop shows it nowhere, where it does not.
    std::optional<std::string> hidden;
    std::optional<StatusImage> image;
    std::string toolTip;
    std::shared_ptr<Menu> menu;
};

class SimStatusBar : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItem() override;
    std::vector<std::shared_ptr<SimStatusItem>> items;
    // Why the desktop shows the items it makes from now on nowhere: none, it shows them.
    std::optional<std::string> hidden;
};

}  // namespace quillane::sim
