#pragma once

#include <QDBusConnection>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/kwin/bus_signal.h"
#include "platform/linux/kwin/effect_bus.h"
#include "platform/screen.h"

namespace quillane::kwin {

// One of KWin's outputs as the program sees it.
struct KWinScreen : Screen {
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
    // KWin 5 tells its effects nothing of an output's colours: taken as sRGB.
    bool canRepresentDisplayGamut(DisplayGamut gamut) const override { return gamut == DisplayGamut::sRGB; }
    Rect frame() const override { return points; }
    int maximumFramesPerSecond() const override { return framesPerSecond; }
};

// KWin's outputs as the effect lists them, in KWin's order, each with its exact scale (which
// may be fractional). A name keeps its number for the life of the process. Main thread only.
class KWinScreenList : public ScreenList {
public:
    explicit KWinScreenList(QDBusConnection bus, EffectAddress effect = kwinEffect)
        : bus_(std::move(bus)), effect_(effect) {}
    std::vector<std::shared_ptr<Screen>> screens() const override;
    // The effect's notices of outputs added, removed, moved or rescaled.
    void observeScreenParameters(std::function<void()> changed) override;
    // The name of the output numbered `number`, as far as known.
    std::optional<QString> outputName(std::uint32_t number) const;

private:
    QDBusConnection bus_;
    const EffectAddress effect_;
    mutable std::map<QString, std::uint32_t> numbers_;
    std::vector<std::unique_ptr<BusSignal>> observers_;
};

}  // namespace quillane::kwin
