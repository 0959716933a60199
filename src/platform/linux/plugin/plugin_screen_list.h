#pragma once

#include <QDBusConnection>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/plugin/bus_signal.h"
#include "platform/linux/plugin/plugin_bus.h"
#include "platform/screen.h"

namespace quillane::plugin {

// One of the compositor's outputs as the program sees it.
struct PluginScreen : Screen {
    std::uint32_t number = 0;
    QString name;
    Rect points;
    double scale = 1;
    int framesPerSecond = 60;

    std::map<std::string, DescriptionValue> deviceDescription() const override {
        return {{"NSScreenNumber", std::int64_t(number)}};
    }
    std::string localizedName() const override { return name.toStdString(); }
    double backingScaleFactor() const override { return scale; }
    // The compositors tell their plug-ins nothing of an output's colours (KWin 5 has no colour
    // management for effects): taken as sRGB.
    bool canRepresentDisplayGamut(DisplayGamut gamut) const override { return gamut == DisplayGamut::sRGB; }
    Rect frame() const override { return points; }
    int maximumFramesPerSecond() const override { return framesPerSecond; }
};

// The compositor's outputs as the plug-in lists them, in the compositor's order, each with its
// exact scale (which may be fractional). A name keeps its number for the life of the process. Main thread only.
class PluginScreenList : public ScreenList {
public:
    PluginScreenList(QDBusConnection bus, PluginAddress plugin) : bus_(std::move(bus)), plugin_(plugin) {}
    std::vector<std::shared_ptr<Screen>> screens() const override;
    // The plug-in's notices of outputs added, removed, moved or rescaled.
    void observeScreenParameters(std::function<void()> changed) override;
    // The name of the output numbered `number`, as far as known.
    std::optional<QString> outputName(std::uint32_t number) const;

private:
    QDBusConnection bus_;
    const PluginAddress plugin_;
    mutable std::map<QString, std::uint32_t> numbers_;
    std::vector<std::unique_ptr<BusSignal>> observers_;
};

}  // namespace quillane::plugin
