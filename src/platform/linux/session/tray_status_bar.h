#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <utility>
#include <vector>

#include "platform/linux/session/status_notifier_item.h"
#include "platform/status_bar.h"

namespace quillane::session {

// The status item as a tray icon. Its menu is rebuilt each time it is about to open. Where a
// panel takes StatusNotifierItems it is one of those, whose menu the panel shows in its own way
// (the lens leak as steps), and a click on the icon (Activate) opens the program's own menu,
// slider and all, by the icon; elsewhere an XEmbed tray icon, whose menu is the program's own.
class TrayStatusItem : public QObject, public StatusItem {
public:
    // `noTray` says why, when the desktop shows no tray icons; empty: the general sentence.
    explicit TrayStatusItem(const std::string& noTray = {});
    ~TrayStatusItem() override;

    bool hasButton() const override { return true; }
    void setImage(std::optional<StatusImage> image) override;
    void setToolTip(const std::string& toolTip) override;
    void setMenu(std::shared_ptr<Menu> menu) override;
    std::optional<std::string> whyHidden() const override { return hidden_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Shortcut = std::pair<QKeyCombination, QAction*>;
    void rebuild(QMenu& shown);
    void fill(QMenu& shown, const Menu& menu);

    void openOwnMenu(int x, int y);

    QSystemTrayIcon icon_;
    std::unique_ptr<StatusNotifierItem> item_;
    QMenu contextMenu_;
    QMenu popupMenu_;
    std::shared_ptr<Menu> menu_;
    std::optional<std::string> hidden_;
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
