#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "filter_interface.h"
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
    bool sameAs(const PluginScreen& other) const {
        return name == other.name && points.x == other.points.x && points.y == other.points.y &&
               points.width == other.points.width && points.height == other.points.height && scale == other.scale &&
               framesPerSecond == other.framesPerSecond;
    }
};

// The compositor's outputs as the plug-in lists them, in the compositor's order, each with its
// exact scale (which may be fractional). The list is the plug-in's last answer, asked for again
// whenever it says its outputs changed, so that reading it never waits for the compositor. A
// name keeps its number for the life of the process. Main thread only.
class PluginScreenList : public ScreenList {
public:
    PluginScreenList(QDBusConnection bus, PluginAddress plugin);
    std::vector<std::shared_ptr<Screen>> screens() const override { return screens_; }
    // Called once the plug-in's answer after its notice of outputs added, removed, moved or
    // rescaled has come, if the outputs differ from those before.
    void observeScreenParameters(std::function<void()> changed) override;
    // The name of the output numbered `number`, as far as known.
    std::optional<QString> outputName(std::uint32_t number) const;
    // Asks the plug-in for its outputs and waits for the answer: for the start, before the
    // event loop runs. Whether it answered.
    bool refreshNow();

private:
    void refresh();
    void take(const QList<QVariantMap>& outputs);

    LocalQuillaneFilterInterface plugin_;
    std::vector<std::shared_ptr<Screen>> screens_;
    std::map<QString, std::uint32_t> numbers_;
    std::vector<std::function<void()>> observers_;
};

}  // namespace quillane::plugin
