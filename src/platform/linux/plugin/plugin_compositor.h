#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QString>

#include <map>
#include <memory>

#include "platform/compositor.h"
#include "platform/linux/plugin/bus_signal.h"
#include "platform/linux/plugin/plugin_bus.h"
#include "platform/linux/plugin/plugin_errors.h"
#include "platform/linux/plugin/plugin_screen_list.h"

namespace quillane::plugin {

class PluginCompositor;

// One output drawn through the program by Quillane's plug-in in the compositor. Main thread only.
class PluginPass : public FilterPass, public std::enable_shared_from_this<PluginPass> {
public:
    PluginPass(PluginCompositor& compositor, std::uint32_t displayID, UniformBytes uniforms, double opacity,
               bool countOnly, std::weak_ptr<FilterPassDelegate> delegate)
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

    PluginCompositor& compositor_;
    const std::uint32_t displayID_;
    QString output_;
    UniformBytes uniforms_;
    const double opacity_;
    const bool countOnly_;
    std::int64_t frames_ = 0;
};

// A compositor that runs the filter program (KWin, GNOME Shell): its passes are those of
// Quillane's plug-in in it, steered over the session bus. Lives as long as the platform. Main
// thread only.
class PluginCompositor : public Compositor {
public:
    PluginCompositor(QDBusConnection bus, std::shared_ptr<PluginScreenList> screens, PluginAddress plugin);

    std::shared_ptr<FilterPass> makePass(std::uint32_t displayID, UniformBytes uniforms, double opacity,
                                         bool countOnly, std::weak_ptr<FilterPassDelegate> delegate) override;

private:
    friend class PluginPass;
    QDBusMessage call(const QString& method) const;
    Error error(ErrorCode code, const std::string& description) const {
        return makeError(code, description, plugin_.compositor);
    }
    // The plug-in stopped drawing an output by itself.
    void ended(const QString& output, const Error& error);

    QDBusConnection bus_;
    std::shared_ptr<PluginScreenList> screens_;
    const PluginAddress plugin_;
    // The pass that draws each output now.
    std::map<QString, std::weak_ptr<PluginPass>> drawing_;
    BusSignal stopped_;
    QDBusServiceWatcher compositorOwner_;
};

}  // namespace quillane::plugin
