#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QIcon>

#include <functional>
#include <map>
#include <memory>

#include "platform/menu.h"
#include "platform/status_bar.h"

namespace quillane::session {

// The status item as the panels of today take it (KDE's, GNOME's AppIndicator extension, most
// others): a StatusNotifierItem with its menu over com.canonical.dbusmenu, on the session bus.
// The icon is named in the icon theme, so that the panel recolours it to its own style; the menu
// shows the lens leak as a submenu of steps, as a panel's menu can't show the slider, and each
// item's keys in the protocol's own property. Activate (a click or double click on the icon)
// asks for the program's own menu at the place of the icon.
class StatusNotifierItem {
public:
    // What it needs of its owner: the menu to show, and the program's own menu opened at a
    // place of the screen (x and y as the panel gives them, 0 and 0 when it gives none).
    StatusNotifierItem(std::shared_ptr<Menu>* menu, std::function<void(int x, int y)> activate);
    ~StatusNotifierItem();

    // Whether the session has a panel that takes such items.
    static bool hostAvailable();

    void setImage(const std::optional<StatusImage>& image);
    void setToolTip(const std::string& toolTip);
    // The menu changed, as after a choice: the panel reads it again.
    void menuChanged();

    // The item's layout of the menu as dbusmenu carries it, the ids of its items.
    struct Node {
        int id = 0;
        QVariantMap properties;
        std::vector<Node> children;
    };

private:
    class ItemObject;
    class MenuObject;
    void registerWithWatcher();
    void rebuild();

    QDBusConnection bus_;
    QString service_;
    std::shared_ptr<Menu>* menu_;
    std::function<void(int, int)> activate_;
    std::unique_ptr<ItemObject> item_;
    std::unique_ptr<MenuObject> menuObject_;
    QDBusServiceWatcher watcher_;
    std::optional<StatusImage> image_;
    QString toolTip_;
    // The menu as last built, and what each item does.
    Node layout_;
    std::map<int, std::function<void()>> actions_;
    unsigned revision_ = 1;
};

}  // namespace quillane::session
