#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <utility>
#include <vector>

#include "platform/status_bar.h"

namespace quillane::session {

// The status item as a tray icon. Its menu is rebuilt each time it is about to open. Trays
// that speak StatusNotifierItem show menus of their own and drop custom widgets, such as the
// lens leak slider; so a click on the icon opens the program's own menu, slider and all, and
// the tray's menu (the right button) holds the same items.
class TrayStatusItem : public QObject, public StatusItem {
public:
    // `noTray` is said on standard error when the desktop shows no tray icons; empty: the
    // general hint.
    explicit TrayStatusItem(const std::string& noTray = {});
    ~TrayStatusItem() override;

    bool hasButton() const override { return true; }
    void setImage(std::optional<StatusImage> image) override;
    void setToolTip(const std::string& toolTip) override;
    void setMenu(std::shared_ptr<Menu> menu) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Shortcut = std::pair<QKeyCombination, QAction*>;
    void rebuild(QMenu& shown);
    void fill(QMenu& shown, const Menu& menu);

    QSystemTrayIcon icon_;
    QMenu contextMenu_;
    QMenu popupMenu_;
    std::shared_ptr<Menu> menu_;
    // The keys of the items of the menu built last.
    std::vector<Shortcut> shortcuts_;
};

class TrayStatusBar : public StatusBar {
public:
    explicit TrayStatusBar(std::string noTray = {}) : noTray_(std::move(noTray)) {}
    std::shared_ptr<StatusItem> statusItem() override;

private:
    const std::string noTray_;
};

}  // namespace quillane::session
