#include "platform/linux/plugin/plugin_screen_list.h"

#include <QDBusMetaType>

#include <algorithm>
#include <cmath>

namespace quillane::plugin {

PluginScreenList::PluginScreenList(QDBusConnection bus, PluginAddress plugin)
    : plugin_(plugin.service, plugin.path, bus) {
    qDBusRegisterMetaType<QList<QVariantMap>>();
    plugin_.setTimeout(bus::callTimeout());
    QObject::connect(&plugin_, &LocalQuillaneFilterInterface::OutputsChanged, &plugin_, [this] { refresh(); });
}

void PluginScreenList::observeScreenParameters(std::function<void()> changed) { observers_.push_back(std::move(changed)); }

std::optional<QString> PluginScreenList::outputName(std::uint32_t number) const {
    for (const auto& [name, numbered] : numbers_) {
        if (numbered == number) return name;
    }
    return std::nullopt;
}

bool PluginScreenList::refreshNow() {
    auto outputs = plugin_.Outputs();
    outputs.waitForFinished();
    if (outputs.isValid()) take(outputs.value());
    return outputs.isValid();
}

void PluginScreenList::refresh() {
    whenAnswered(plugin_.Outputs(), &plugin_, [this](const QDBusPendingReply<QList<QVariantMap>>& outputs) {
        if (outputs.isValid()) take(outputs.value());
    });
}

void PluginScreenList::take(const QList<QVariantMap>& outputs) {
    std::vector<std::shared_ptr<Screen>> screens;
    for (const QVariantMap& output : outputs) {
        auto screen = std::make_shared<PluginScreen>();
        screen->name = output.value("name").toString();
        const auto [number, added] = numbers_.emplace(screen->name, std::uint32_t(numbers_.size() + 1));
        screen->number = number->second;
        screen->points = {output.value("x").toDouble(), output.value("y").toDouble(), output.value("width").toDouble(),
                          output.value("height").toDouble()};
        screen->scale = output.value("scale").toDouble();
        screen->framesPerSecond = int(std::lround(output.value("refreshRate").toDouble() / 1000));
        screens.push_back(std::move(screen));
    }
    const bool same = std::ranges::equal(screens, screens_, [](const auto& a, const auto& b) {
        return static_cast<const PluginScreen&>(*a).sameAs(static_cast<const PluginScreen&>(*b));
    });
    if (same) return;
    screens_ = std::move(screens);
    for (const auto& changed : observers_) changed();
}

}  // namespace quillane::plugin
