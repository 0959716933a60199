#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QString>

#include <map>
#include <memory>

#include "platform/compositor.h"
#include "platform/linux/kwin/bus_signal.h"
#include "platform/linux/kwin/effect_bus.h"
#include "platform/linux/kwin/kwin_errors.h"
#include "platform/linux/kwin/kwin_screen_list.h"

namespace quillane::kwin {

class KWinCompositor;

// One output drawn through the program by Quillane's KWin effect. Main thread only.
class KWinPass : public FilterPass, public std::enable_shared_from_this<KWinPass> {
public:
    KWinPass(KWinCompositor& compositor, std::uint32_t displayID, UniformBytes uniforms, double opacity, bool countOnly,
             std::weak_ptr<FilterPassDelegate> delegate)
        : delegate(std::move(delegate)), compositor_(compositor), displayID_(displayID), uniforms_(std::move(uniforms)),
          opacity_(opacity), countOnly_(countOnly) {}

    void start(std::function<void(std::optional<Error>)> completion) override;
    void update(const UniformBytes& uniforms) override;
    void stop() override;
    std::int64_t framesDrawn() override;

    const std::weak_ptr<FilterPassDelegate> delegate;

private:
    bool isDrawing() const;
    QByteArray dotPattern() const;

    KWinCompositor& compositor_;
    const std::uint32_t displayID_;
    QString output_;
    UniformBytes uniforms_;
    const double opacity_;
    const bool countOnly_;
    std::int64_t frames_ = 0;
};

// KWin as the compositor that runs the filter program: its passes are the effect's, steered over
// the session bus. GNOME Shell too, through its extension at another address. Lives as long as
// the platform. Main thread only.
class KWinCompositor : public Compositor {
public:
    KWinCompositor(QDBusConnection bus, std::shared_ptr<KWinScreenList> screens, EffectAddress effect = kwinEffect);

    std::shared_ptr<FilterPass> makePass(std::uint32_t displayID, UniformBytes uniforms, double opacity,
                                         bool countOnly, std::weak_ptr<FilterPassDelegate> delegate) override;

private:
    friend class KWinPass;
    QDBusMessage call(const QString& method) const;
    Error error(ErrorCode code, const std::string& description) const {
        return makeError(code, description, effect_.compositor);
    }
    // The effect stopped drawing an output by itself.
    void ended(const QString& output, const Error& error);

    QDBusConnection bus_;
    std::shared_ptr<KWinScreenList> screens_;
    const EffectAddress effect_;
    // The pass that draws each output now.
    std::map<QString, std::weak_ptr<KWinPass>> drawing_;
    BusSignal stopped_;
    QDBusServiceWatcher kwin_;
};

}  // namespace quillane::kwin
