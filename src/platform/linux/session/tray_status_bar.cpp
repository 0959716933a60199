#include "platform/linux/session/tray_status_bar.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

#include "platform/linux/session/tray_icon.h"

namespace quillane::session {

namespace {

// Steps of the slider over its range: fine enough to move as if continuous.
constexpr int sliderSteps = 1000;

// A key equivalent as this desktop's keys. ⌘ alone is Ctrl here (⌘Q quits with Ctrl+Q); beside
// other modifiers, as in the hot key, it is Super.
std::optional<QKeyCombination> keysOf(const MenuItem& item) {
    const std::string& key = item.keyEquivalent;
    Qt::Key code;
    if (key.size() == 1) {
        code = Qt::Key(QChar(key[0]).toUpper().unicode());
    } else if (const int number = QString::fromStdString(key).mid(1).toInt(); key.starts_with('F') && number >= 1 && number <= 12) {
        code = Qt::Key(Qt::Key_F1 + number - 1);
    } else {
        return std::nullopt;
    }
    const unsigned mask = item.keyEquivalentModifierMask;
    Qt::KeyboardModifiers modifiers;
    if (mask & KeyModifier::control) modifiers |= Qt::ControlModifier;
    if (mask & KeyModifier::option) modifiers |= Qt::AltModifier;
    if (mask & KeyModifier::shift) modifiers |= Qt::ShiftModifier;
    if (mask & KeyModifier::command) modifiers |= mask == KeyModifier::command ? Qt::ControlModifier : Qt::MetaModifier;
    return QKeyCombination(modifiers, code);
}

// The keys in this desktop's words: Ctrl+Alt+Super+P.
QString shortcutText(QKeyCombination keys) {
    QString text;
    if (keys.keyboardModifiers() & Qt::ControlModifier) text += "Ctrl+";
    if (keys.keyboardModifiers() & Qt::AltModifier) text += "Alt+";
    if (keys.keyboardModifiers() & Qt::ShiftModifier) text += "Shift+";
    if (keys.keyboardModifiers() & Qt::MetaModifier) text += "Super+";
    if (keys.key() >= Qt::Key_F1 && keys.key() <= Qt::Key_F12) return text + "F" + QString::number(keys.key() - Qt::Key_F1 + 1);
    return text + QChar(char16_t(keys.key()));
}

// The lens leak control: its label, a slider that reports while dragged, and the hint.
QWidget* lensLeakWidget(const std::shared_ptr<LensLeakView>& view) {
    auto* widget = new QWidget();
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(20, 4, 20, 4);
    auto* label = new QLabel(QString::fromStdString(view->label->stringValue()));
    view->label->onChange = [label](const std::string& text) { label->setText(QString::fromStdString(text)); };
    QObject::connect(label, &QObject::destroyed, [weak = std::weak_ptr(view->label)] {
        if (auto gone = weak.lock()) gone->onChange = nullptr;
    });
    auto* slider = new QSlider(Qt::Horizontal);
    const MenuSlider& model = view->slider;
    slider->setRange(0, sliderSteps);
    const float span = model.maximumValue - model.minimumValue;
    slider->setValue(int(std::lround((model.value - model.minimumValue) / span * sliderSteps)));
    slider->setTracking(model.continuous);
    QObject::connect(slider, &QSlider::valueChanged, [model, span](int step) {
        model.action(model.minimumValue + span * float(step) / sliderSteps);
    });
    auto* hint = new QLabel(QString::fromStdString(view->hint));
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    hint->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    layout->addWidget(slider);
    layout->addWidget(hint);
    widget->setMinimumWidth(290);
    return widget;
}

}  // namespace

TrayStatusItem::TrayStatusItem(const std::string& noTray) {
    QObject::connect(&contextMenu_, &QMenu::aboutToShow, this, [this] { rebuild(contextMenu_); });
    QObject::connect(&popupMenu_, &QMenu::aboutToShow, this, [this] { rebuild(popupMenu_); });
    contextMenu_.installEventFilter(this);
    popupMenu_.installEventFilter(this);
    // Qt on Wayland (from 6.9.1) opens a menu only as the popup of a window that had input, and
    // this program has none: there the icon's menu is a window of its own, closed once another
    // window takes the focus.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        popupMenu_.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
    if (StatusNotifierItem::hostAvailable()) {
        item_ = std::make_unique<StatusNotifierItem>(&menu_, [this](int x, int y) { openOwnMenu(x, y); });
        return;
    }
    icon_.setContextMenu(&contextMenu_);
    QObject::connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A click soon after the one that opened the menu before is a double click to Qt.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) openOwnMenu(0, 0);
    });
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        hidden_ = noTray.empty() ? "This desktop has no system tray to show the Quillane icon in." : noTray;
    }
}

// By the icon where the panel says where it is, else by the pointer; on Wayland the desktop
// places the window. The keys go to the menu itself, as in any menu: a window of its own would
// give them to its first control, the lens leak slider, once the desktop activates it.
void TrayStatusItem::openOwnMenu(int x, int y) {
    popupMenu_.popup(x || y ? QPoint(x, y) : QCursor::pos());
    popupMenu_.setFocus(Qt::PopupFocusReason);
    popupMenu_.activateWindow();
}

TrayStatusItem::~TrayStatusItem() = default;

// The keys shown beside an item choose it while its menu is open.
bool TrayStatusItem::eventFilter(QObject* watched, QEvent* event) {
    const bool ownWindow = watched == &popupMenu_ && popupMenu_.windowType() == Qt::Window;
    if (event->type() == QEvent::WindowDeactivate && ownWindow) {
        popupMenu_.close();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* press = static_cast<const QKeyEvent*>(event);
    // A menu that is a window of its own closes on Escape too, as a menu does.
    if (ownWindow && press->key() == Qt::Key_Escape && press->modifiers() == Qt::NoModifier) {
        popupMenu_.close();
        return true;
    }
    const QKeyCombination keys(press->modifiers() & ~Qt::KeypadModifier, Qt::Key(press->key()));
    const auto chosen = std::ranges::find(shortcuts_, keys, &Shortcut::first);
    if (chosen == shortcuts_.end()) return false;
    QAction* action = chosen->second;
    static_cast<QMenu*>(watched)->close();
    action->trigger();
    return true;
}

void TrayStatusItem::setImage(std::optional<StatusImage> image) {
    if (item_) return item_->setImage(image);
    icon_.setIcon(image ? trayIcon(*image) : QIcon());
    // Shown once it has a picture: the tray keeps no place for an empty icon.
    icon_.setVisible(image.has_value());
}

void TrayStatusItem::setToolTip(const std::string& toolTip) {
    if (item_) return item_->setToolTip(toolTip);
    icon_.setToolTip(QString::fromStdString(toolTip));
}

void TrayStatusItem::setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }

void TrayStatusItem::rebuild(QMenu& shown) {
    shown.clear();
    shortcuts_.clear();
    if (!menu_) return;
    if (menu_->menuNeedsUpdate) menu_->menuNeedsUpdate(*menu_);
    fill(shown, *menu_);
}

void TrayStatusItem::fill(QMenu& shown, const Menu& menu) {
    for (const MenuItem& item : menu.items()) {
        if (item.isSeparatorItem) {
            shown.addSeparator();
            continue;
        }
        if (item.view) {
            auto* action = new QWidgetAction(&shown);
            action->setDefaultWidget(lensLeakWidget(item.view));
            shown.addAction(action);
            continue;
        }
        if (item.submenu) {
            QMenu* submenu = shown.addMenu(QString::fromStdString(item.title));
            fill(*submenu, *item.submenu);
            continue;
        }
        QString title = QString(item.indentationLevel * 4, ' ') + QString::fromStdString(item.title);
        const auto keys = keysOf(item);
        if (keys) title += "\t" + shortcutText(*keys);
        QAction* action = shown.addAction(title);
        if (keys) shortcuts_.emplace_back(*keys, action);
        action->setEnabled(item.enabled);
        action->setCheckable(item.state == ControlState::on);
        action->setChecked(item.state == ControlState::on);
        if (item.action) {
            // Queued: the menu closes first, as it does before an action runs anywhere.
            QObject::connect(action, &QAction::triggered, this, [this, item] {
                item.action(item);
                if (item_) item_->menuChanged();
            }, Qt::QueuedConnection);
            // The menu closes on a choice, also where it is a window of its own.
            QObject::connect(action, &QAction::triggered, &popupMenu_, &QMenu::close);
        }
    }
}

std::shared_ptr<StatusItem> TrayStatusBar::statusItem() { return std::make_shared<TrayStatusItem>(noTray_); }

}  // namespace quillane::session
