#include "platform/linux/plugin/plugin_screen_list.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusReply>

#include <cmath>

#include "platform/linux/plugin/plugin_bus.h"

namespace quillane::plugin {

std::vector<std::shared_ptr<Screen>> PluginScreenList::screens() const {
    qDBusRegisterMetaType<QList<QVariantMap>>();
    const QDBusReply<QList<QVariantMap>> outputs =
        bus_.call(QDBusMessage::createMethodCall(plugin_.service, plugin_.path, bus::interface, "Outputs"));
    std::vector<std::shared_ptr<Screen>> screens;
    if (!outputs.isValid()) return screens;
    for (const QVariantMap& output : outputs.value()) {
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
    return screens;
}

void PluginScreenList::observeScreenParameters(std::function<void()> changed) {
    observers_.push_back(std::make_unique<BusSignal>(bus_, plugin_.service, plugin_.path, bus::interface, "OutputsChanged",
                                                     [changed = std::move(changed)](const QDBusMessage&) { changed(); }));
}

std::optional<QString> PluginScreenList::outputName(std::uint32_t number) const {
    for (const auto& [name, numbered] : numbers_) {
        if (numbered == number) return name;
    }
    return std::nullopt;
}

}  // namespace quillane::plugin
