#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "filter_interface.h"
#include "platform/compositor.h"
#include "platform/executor.h"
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
    // As the plug-in counted them at its last answer, each second.
    std::int64_t framesDrawn() override { return frames_; }

    const std::weak_ptr<FilterPassDelegate> delegate;

private:
    friend class PluginCompositor;
    // Tells the delegate that the pass ended, unless it was stopped.
    void end(const Error& error);

    PluginCompositor& compositor_;
    const std::uint32_t displayID_;
    QString output_;
    UniformBytes uniforms_;
    const double opacity_;
    const bool countOnly_;
    // The id the plug-in knows the pass by, from its Filter on; 0 before.
    qulonglong id_ = 0;
    bool stopped_ = false;
    // Drawn again once already by a plug-in made ready again after it went.
    bool resumed_ = false;
    std::int64_t frames_ = 0;
};

// A compositor that runs the filter program (KWin, GNOME Shell): its passes are those of
// Quillane's plug-in in it, steered over the session bus without waiting for an answer: an
// answer that is an error, or none within its time, ends the pass. The plug-in is watched:
// asked each second for each pass's frames, and when it goes (unloaded, its compositor
// replaced) it is made ready again and draws the passes again, once for each pass: a plug-in
// that goes again, or can't be made ready, ends them, and the next pass makes it ready first. Lives as long as the platform. Main thread
// only.
class PluginCompositor : public Compositor, public std::enable_shared_from_this<PluginCompositor> {
public:
    // `ready` is asked on `background`, its answer handed back through `main`.
    PluginCompositor(QDBusConnection bus, std::shared_ptr<PluginScreenList> screens, PluginAddress plugin,
                     std::shared_ptr<Executor> main, std::shared_ptr<Executor> background);

    std::shared_ptr<FilterPass> makePass(std::uint32_t displayID, UniformBytes uniforms, double opacity,
                                         bool countOnly, std::weak_ptr<FilterPassDelegate> delegate) override;

private:
    friend class PluginPass;
    using Done = std::function<void(std::optional<Error>)>;
    // The dot pattern's size and the uniforms it depends on.
    using PatternKey = std::tuple<int, int, float, float>;

    // Has the plug-in draw the pass; `done` gets the error, if any, once it draws.
    void filter(const std::shared_ptr<PluginPass>& pass, Done done);
    QDBusUnixFileDescriptor patternFor(const PluginPass& pass);
    QDBusUnixFileDescriptor shadingFor(const PluginPass& pass) const;
    void update(PluginPass& pass);
    void stop(PluginPass& pass);
    // An answer of the plug-in about pass `id` that is an error: the pass, or the plug-in, is gone.
    void failed(qulonglong id, const QDBusError& answer);
    void ended(qulonglong id, const Error& error);
    void heartbeat();
    void pluginGone(const Error& why);
    void endAll(const Error& why);
    // What the plug-in's `ready` says, on the main thread, asked on a thread of its own.
    void whenReady(std::function<void(std::expected<void, Error>)> then);
    Error error(ErrorCode code, const std::string& description) const {
        return makeError(code, description, plugin_.compositor);
    }

    std::shared_ptr<PluginScreenList> screens_;
    const PluginAddress plugin_;
    const std::shared_ptr<Executor> main_, background_;
    LocalQuillaneFilterInterface proxy_;
    // The passes the plug-in said it draws, by their ids.
    std::map<qulonglong, std::weak_ptr<PluginPass>> drawing_;
    qulonglong lastPass_ = 0;
    QDBusServiceWatcher compositorOwner_;
    QTimer heartbeat_;
    int unanswered_ = 0;
    // The plug-in went and was not made ready again since: the next pass makes it ready first.
    bool gone_ = false;
    std::map<PatternKey, QDBusUnixFileDescriptor> patterns_;
};

}  // namespace quillane::plugin
