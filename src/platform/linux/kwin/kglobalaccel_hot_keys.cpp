#include "platform/linux/kwin/kglobalaccel_hot_keys.h"

#include <QDBusArgument>
#include <QDBusReply>
#include <QKeySequence>

#include <algorithm>

#include "platform/key_codes.h"
#include "platform/linux/session/key_names.h"

namespace quillane::kwin {

namespace {

const QString service = "org.kde.kglobalaccel";
const QString accelPath = "/kglobalaccel";
const QString accelInterface = "org.kde.KGlobalAccel";
const QString componentInterface = "org.kde.kglobalaccel.Component";

// The service's flags for setShortcut.
constexpr uint isDefault = 1;
constexpr uint setPresent = 2;
constexpr uint noAutoloading = 4;
// How long the registration at launch waits for each answer, in milliseconds: it is not worth
// a frozen start when KWin's bus is stuck.
constexpr int answerTime = 3000;

// A key of the table with Carbon's modifiers as Qt's: ⌃ Ctrl, ⌥ Alt, ⌘ Meta (the Super key),
// ⇧ Shift; 0 for a key outside the table.
int qtKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    const auto name = quillane::keyName(keyCode);
    if (!name) return 0;
    int key = QKeySequence(QString::fromUtf8(name->data(), qsizetype(name->size())))[0].key();
    if (modifiers & EventManager::controlKey) key |= Qt::CTRL;
    if (modifiers & EventManager::optionKey) key |= Qt::ALT;
    if (modifiers & EventManager::cmdKey) key |= Qt::META;
    if (modifiers & EventManager::shiftKey) key |= Qt::SHIFT;
    return key;
}

// A Qt key with Qt's modifiers as Carbon's key code and modifiers; none for a key outside the table.
std::optional<std::pair<std::uint32_t, std::uint32_t>> carbonKey(int key) {
    const auto code = keyCodeNamed(QKeySequence(key & ~int(Qt::KeyboardModifierMask)).toString().toStdString());
    if (!code) return std::nullopt;
    std::uint32_t modifiers = 0;
    if (key & Qt::CTRL) modifiers |= EventManager::controlKey;
    if (key & Qt::ALT) modifiers |= EventManager::optionKey;
    if (key & Qt::META) modifiers |= EventManager::cmdKey;
    if (key & Qt::SHIFT) modifiers |= EventManager::shiftKey;
    return std::pair{*code, modifiers};
}

}  // namespace

KGlobalAccelHotKeys::KGlobalAccelHotKeys(QDBusConnection bus)
    : bus_(bus),
      presses_(bus, service, "/component/" + QString(component), componentInterface, "globalShortcutPressed",
               [this](const QDBusMessage& message) {
                   const auto arguments = message.arguments();
                   if (arguments.size() >= 2) pressed(arguments[0].toString(), arguments[1].toString());
               }) {}

QString KGlobalAccelHotKeys::actionOf(HotKeyRef hotKey) {
    // The first is the toggle of the filter, the only one the program has.
    return hotKey == 1 ? QString("toggle") : "hotkey-" + QString::number(hotKey);
}

// Component and action, each by its unique and its friendly name.
QStringList KGlobalAccelHotKeys::actionId(HotKeyRef hotKey) const {
    return {component, actionOf(hotKey), "Quillane", hotKey == 1 ? "Turn the privacy filter on or off" : actionOf(hotKey)};
}

std::optional<EventManager::HandlerRef> KGlobalAccelHotKeys::installEventHandler(std::function<void()> pressed) {
    handlers_.emplace(next_, std::move(pressed));
    return next_++;
}

std::optional<EventManager::HotKeyRef> KGlobalAccelHotKeys::registerEventHotKey(std::uint32_t keyCode,
                                                                                std::uint32_t modifiers) {
    const int key = qtKey(keyCode, modifiers);
    if (!key) return std::nullopt;
    const HotKeyRef ref = keys_.empty() ? 1 : keys_.rbegin()->first + 1;
    const QStringList id = actionId(ref);
    QDBusMessage doRegister = QDBusMessage::createMethodCall(service, accelPath, accelInterface, "doRegister");
    doRegister << id;
    if (bus_.call(doRegister, QDBus::Block, answerTime).type() == QDBusMessage::ErrorMessage) return std::nullopt;
    // The second answer is the binding in effect: the user's own if there is one, none when
    // another program holds the key.
    QList<int> bound;
    for (const uint flags : {setPresent | isDefault, setPresent}) {
        QDBusMessage setShortcut = QDBusMessage::createMethodCall(service, accelPath, accelInterface, "setShortcut");
        setShortcut << id << QVariant::fromValue(QList<int>{key}) << flags;
        const QDBusReply<QList<int>> answer = bus_.call(setShortcut, QDBus::Block, answerTime);
        bound = answer.isValid() ? answer.value() : QList<int>();
    }
    if (bound.isEmpty() || bound.front() == 0 || holderOfKey(bound.front())) return std::nullopt;
    const auto carbon = carbonKey(bound.front());
    keys_.emplace(ref, Action{actionOf(ref), carbon == std::pair{keyCode, modifiers} ? std::nullopt : carbon});
    return ref;
}

// The key the user chose goes to the action the program has, so that System Settings shows it
// there, in place of the binding kept.
std::optional<EventManager::HotKeyRef> KGlobalAccelHotKeys::rebindEventHotKey(std::optional<HotKeyRef> hotKey,
                                                                              std::uint32_t keyCode, std::uint32_t modifiers) {
    const auto action = hotKey ? keys_.find(*hotKey) : keys_.end();
    if (action == keys_.end()) return EventManager::rebindEventHotKey(hotKey, keyCode, modifiers);
    const int key = qtKey(keyCode, modifiers);
    if (!key || holderOfKey(key)) return std::nullopt;
    QDBusMessage setShortcut = QDBusMessage::createMethodCall(service, accelPath, accelInterface, "setShortcut");
    setShortcut << actionId(*hotKey) << QVariant::fromValue(QList<int>{key}) << (setPresent | noAutoloading);
    const QDBusReply<QList<int>> answer = bus_.call(setShortcut, QDBus::Block, answerTime);
    if (!answer.isValid() || answer.value().value(0) != key) return std::nullopt;
    action->second.bound.reset();
    return hotKey;
}

std::optional<std::string> KGlobalAccelHotKeys::holderOf(std::uint32_t keyCode, std::uint32_t modifiers) const {
    const int key = qtKey(keyCode, modifiers);
    const auto holder = key ? holderOfKey(key) : std::nullopt;
    return holder ? std::optional(holder->toStdString()) : std::nullopt;
}

// Plasma's service before 6.7 refuses a key that another component has (the answer is 0); from
// 6.7 it gives the key to every component that asks, and a press goes to the one that had it
// first. Either way, a key that another component has is not the program's: the component's
// name as System Settings shows it.
std::optional<QString> KGlobalAccelHotKeys::holderOfKey(int key) const {
    QDBusMessage byKey = QDBusMessage::createMethodCall(service, accelPath, accelInterface, "getGlobalShortcutsByKey");
    byKey << key;
    const QDBusMessage answer = bus_.call(byKey, QDBus::Block, answerTime);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return std::nullopt;
    // Each shortcut: context, component and action, each by unique and friendly name, then its
    // keys and default keys.
    const auto shortcuts = answer.arguments().front().value<QDBusArgument>();
    std::optional<QString> another;
    shortcuts.beginArray();
    while (!shortcuts.atEnd()) {
        QString names[6];
        QList<int> keys, defaultKeys;
        shortcuts.beginStructure();
        for (QString& name : names) shortcuts >> name;
        shortcuts >> keys >> defaultKeys;
        shortcuts.endStructure();
        if (names[2] != QLatin1String(component) && !another) another = names[3];
    }
    shortcuts.endArray();
    return another;
}

void KGlobalAccelHotKeys::unregisterEventHotKey(HotKeyRef hotKey) {
    if (!keys_.erase(hotKey)) return;
    // Inactive, not forgotten: the user's binding stays for the next run.
    QDBusMessage setInactive = QDBusMessage::createMethodCall(service, accelPath, accelInterface, "setInactive");
    setInactive << actionId(hotKey);
    bus_.call(setInactive, QDBus::NoBlock);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> KGlobalAccelHotKeys::boundKey(HotKeyRef hotKey) const {
    const auto found = keys_.find(hotKey);
    return found == keys_.end() ? std::nullopt : found->second.bound;
}

std::string KGlobalAccelHotKeys::keyName(std::uint32_t keyCode, std::uint32_t modifiers) const {
    return session::keyCombinationName(keyCode, modifiers);
}

void KGlobalAccelHotKeys::pressed(const QString& componentName, const QString& action) {
    if (componentName != component) return;
    const bool registered = std::ranges::any_of(keys_, [&](const auto& key) { return key.second.name == action; });
    if (!registered) return;
    // Copied: an action may change what is registered.
    const auto handlers = handlers_;
    for (const auto& [handler, press] : handlers) press();
}

}  // namespace quillane::kwin
