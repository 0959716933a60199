#include "platform/linux/gnome/shell_hot_keys.h"

#include <array>

#include "platform/key_codes.h"
#include "platform/linux/session/key_names.h"
#include "platform/linux/gnome/gnome_extension.h"

namespace quillane::gnome {

namespace {

// How long the grab at launch waits for the shell's answer, in milliseconds: it is not worth a
// frozen start when the shell's bus is stuck.
constexpr int answerTime = 3000;

struct Modifier {
    std::string_view name;
    std::uint32_t bit;
};

constexpr std::array<Modifier, 7> modifiers{{{"<Control>", EventManager::controlKey},
                                             {"<Primary>", EventManager::controlKey},
                                             {"<Ctrl>", EventManager::controlKey},
                                             {"<Alt>", EventManager::optionKey},
                                             {"<Super>", EventManager::cmdKey},
                                             {"<Meta>", EventManager::cmdKey},
                                             {"<Shift>", EventManager::shiftKey}}};

}  // namespace

ShellHotKeys::ShellHotKeys(QDBusConnection bus) : extension_(shellExtension.service, shellExtension.path, bus) {
    extension_.setTimeout(answerTime);
    QObject::connect(&extension_, &LocalQuillaneHotKeyInterface::HotKeyPressed, &extension_, [this] { pressed(); });
}

std::optional<EventManager::HandlerRef> ShellHotKeys::installEventHandler(std::function<void()> pressed) {
    handlers_.emplace(next_, std::move(pressed));
    return next_++;
}

std::optional<EventManager::HotKeyRef> ShellHotKeys::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    if (held_) return std::nullopt;
    auto grabbed = extension_.GrabHotKey();
    grabbed.waitForFinished();
    if (!grabbed.isValid() || grabbed.value().isEmpty()) return std::nullopt;
    held_ = true;
    const auto key = carbonKey(grabbed.value().toStdString());
    if (key != std::pair{keyCode, modifiers}) bound_ = key;
    return 1;
}

void ShellHotKeys::unregisterEventHotKey(HotKeyRef) {
    if (!std::exchange(held_, false)) return;
    bound_.reset();
    extension_.ReleaseHotKey();
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ShellHotKeys::boundKey(HotKeyRef) const { return bound_; }

std::string ShellHotKeys::keyName(std::uint32_t keyCode, std::uint32_t modifiers) const {
    return session::keyCombinationName(keyCode, modifiers);
}

std::optional<std::string> ShellHotKeys::whyNoRebinding() const {
    return "GNOME keeps Quillane's hot key in its settings key org.gnome.shell.extensions.quillane toggle-filter.";
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ShellHotKeys::carbonKey(std::string_view accelerator) {
    std::uint32_t bits = 0;
    while (accelerator.starts_with('<')) {
        const auto end = accelerator.find('>');
        if (end == std::string_view::npos) return std::nullopt;
        const auto modifier = std::ranges::find(modifiers, accelerator.substr(0, end + 1), &Modifier::name);
        if (modifier == modifiers.end()) return std::nullopt;
        bits |= modifier->bit;
        accelerator.remove_prefix(end + 1);
    }
    const auto code = keyCodeNamed(accelerator);
    if (!code) return std::nullopt;
    return std::pair{*code, bits};
}

void ShellHotKeys::pressed() {
    if (!held_) return;
    // Copied: an action may change what is registered.
    const auto handlers = handlers_;
    for (const auto& [handler, press] : handlers) press();
}

}  // namespace quillane::gnome
