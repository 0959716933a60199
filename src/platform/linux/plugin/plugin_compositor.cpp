#include "platform/linux/plugin/plugin_compositor.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "filter/filter_program.h"
#include "platform/linux/plugin/program_files.h"

namespace quillane::plugin {

namespace {

using namespace std::chrono_literals;

// Patterns kept for the next switch-on: enough for the monitors of a desk.
constexpr std::size_t patternsKept = 4;

QByteArray bytesOf(const UniformBytes& uniforms) {
    return QByteArray(reinterpret_cast<const char*>(uniforms.data()), qsizetype(uniforms.size()));
}

// Whether the error says that the plug-in's object is no longer there to answer.
bool pluginMissing(const QDBusError& answer) {
    switch (answer.type()) {
    case QDBusError::UnknownObject:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
    case QDBusError::ServiceUnknown:
        return true;
    default:
        return answer.name() == filter_interface::error::notFiltered;
    }
}

bool unanswered(const QDBusError& answer) {
    return answer.type() == QDBusError::NoReply || answer.type() == QDBusError::Timeout ||
           answer.type() == QDBusError::TimedOut;
}

}  // namespace

PluginCompositor::PluginCompositor(QDBusConnection bus, std::shared_ptr<PluginScreenList> screens, PluginAddress plugin,
                                   std::shared_ptr<Executor> main, std::shared_ptr<Executor> background)
    : screens_(std::move(screens)), plugin_(plugin), main_(std::move(main)), background_(std::move(background)),
      proxy_(plugin.service, plugin.path, bus),
      compositorOwner_(plugin.service, bus, QDBusServiceWatcher::WatchForOwnerChange) {
    proxy_.setTimeout(bus::callTimeout());
    QObject::connect(&proxy_, &LocalQuillaneFilterInterface::Stopped, &proxy_,
                     [this](qulonglong id, const QString& name, const QString& message) {
                         const std::string why = message.toStdString();
                         if (name == filter_interface::error::unloaded) return pluginGone(error(ErrorCode::passEnded, why));
                         ended(id, error(name == filter_interface::error::displayGone ? ErrorCode::displayGone : ErrorCode::passEnded, why));
                     });
    QObject::connect(&compositorOwner_, &QDBusServiceWatcher::serviceOwnerChanged, &proxy_,
                     [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                         const std::string name = plugin_.compositor;
                         if (newOwner.isEmpty()) return endAll(error(ErrorCode::compositorGone, name + " ended."));
                         if (!oldOwner.isEmpty()) pluginGone(error(ErrorCode::compositorGone, name + " was replaced."));
                     });
    QObject::connect(&proxy_, &LocalQuillaneFilterInterface::Freed, &proxy_, [this](const QString&) {
        if (onDisplayFreed) onDisplayFreed();
    });
    heartbeat_.setInterval(1s);
    QObject::connect(&heartbeat_, &QTimer::timeout, &proxy_, [this] { heartbeat(); });
}

std::shared_ptr<FilterPass> PluginCompositor::makePass(std::uint32_t displayID, UniformBytes uniforms, double opacity,
                                                       bool countOnly, std::weak_ptr<FilterPassDelegate> delegate) {
    return std::make_shared<PluginPass>(*this, displayID, std::move(uniforms), opacity, countOnly, std::move(delegate));
}

void PluginPass::start(std::function<void(std::optional<Error>)> completion) {
    const auto output = compositor_.screens_->outputName(displayID_);
    if (!output) {
        return completion(compositor_.error(ErrorCode::noDisplay, std::string(compositor_.plugin_.compositor) +
                                                                      " doesn't offer this display for the filter."));
    }
    output_ = *output;
    if (!compositor_.gone_) return compositor_.filter(shared_from_this(), std::move(completion));
    compositor_.whenReady([pass = shared_from_this(), completion](const std::expected<void, Error>& ready) {
        if (!ready) return completion(ready.error());
        pass->compositor_.gone_ = false;
        pass->compositor_.filter(pass, completion);
    });
}

void PluginPass::update(const UniformBytes& uniforms) {
    uniforms_ = uniforms;
    if (compositor_.drawing_.contains(id_)) compositor_.update(*this);
}

void PluginPass::stop() {
    if (std::exchange(stopped_, true)) return;
    if (id_) compositor_.stop(*this);
}

void PluginPass::end(const Error& error) {
    if (stopped_) return;
    stopped_ = true;
    if (const auto told = delegate.lock()) told->passDidStopWithError(*this, error);
}

void PluginCompositor::filter(const std::shared_ptr<PluginPass>& pass, Done done) {
    const qulonglong id = pass->id_ = ++lastPass_;
    const UniformBytes sent = pass->uniforms_;
    const auto call = proxy_.Filter(id, pass->output_, bytesOf(sent), patternFor(*pass), shadingFor(*pass), pass->opacity_,
                                    pass->countOnly_);
    whenAnswered(call, &proxy_, [this, pass, id, sent, done = std::move(done)](const QDBusPendingReply<>& answer) {
        // Stopped, or drawn again under another id, while the answer was on its way.
        if (pass->stopped_ || pass->id_ != id) return done(std::nullopt);
        if (answer.isError() && unanswered(answer.error())) {
            // Should it draw later, it is off then.
            proxy_.Stop(id);
            return done(error(ErrorCode::noAnswer, std::string(plugin_.compositor) + " did not draw the filter on the display " +
                                                       pass->output_.toStdString() + " in time."));
        }
        if (answer.isError() && answer.error().name() == filter_interface::error::taken) {
            return done(error(ErrorCode::displayHeld,
                              answer.error().message().toStdString() + " The filter comes on once that program lets it go."));
        }
        if (answer.isError()) return done(error(ErrorCode::refused, answer.error().message().toStdString()));
        pass->frames_ = std::max<std::int64_t>(pass->frames_, 1);
        drawing_[id] = pass;
        heartbeat_.start();
        // The settings may have changed while the answer was on its way.
        if (pass->uniforms_ != sent) update(*pass);
        done(std::nullopt);
    });
}

// The output's dot pattern at its size in device pixels, for the point size of the uniforms;
// an empty file for a pass that draws none.
QDBusUnixFileDescriptor PluginCompositor::patternFor(const PluginPass& pass) {
    int width = 0, height = 0;
    if (!pass.countOnly_) {
        for (const auto& screen : screens_->screens()) {
            const auto& output = static_cast<const PluginScreen&>(*screen);
            if (output.number != pass.displayID_) continue;
            width = int(std::lround(output.points.width * output.scale));
            height = int(std::lround(output.points.height * output.scale));
        }
    }
    program::Uniforms block{};
    if (pass.uniforms_.size() == sizeof block) std::memcpy(&block, pass.uniforms_.data(), sizeof block);
    const PatternKey key{width, height, block.pointSize, block.whiteShare};
    if (const auto kept = patterns_.find(key); kept != patterns_.end()) return kept->second;
    if (patterns_.size() >= patternsKept) patterns_.clear();
    return patterns_[key] = dotPatternFile(width, height, pass.uniforms_);
}

// The program's output for the pass's uniforms; an empty file for a pass that draws none.
QDBusUnixFileDescriptor PluginCompositor::shadingFor(const PluginPass& pass) const {
    return shadingTableFile(pass.countOnly_ ? UniformBytes() : pass.uniforms_);
}

void PluginCompositor::update(PluginPass& pass) {
    const qulonglong id = pass.id_;
    whenAnswered(proxy_.Update(id, bytesOf(pass.uniforms_), shadingFor(pass)), &proxy_, [this, id](const QDBusPendingReply<>& answer) {
        if (answer.isError()) failed(id, answer.error());
    });
}

// Also before the plug-in's answer to Filter, which the plug-in then fails. An error answer
// says the pass had ended already; either way it is off.
void PluginCompositor::stop(PluginPass& pass) {
    drawing_.erase(pass.id_);
    proxy_.Stop(pass.id_);
}

void PluginCompositor::failed(qulonglong id, const QDBusError& answer) {
    const std::string why = answer.message().toStdString();
    if (unanswered(answer)) {
        // Should it answer later, the pass is off then.
        proxy_.Stop(id);
        return ended(id, error(ErrorCode::noAnswer, std::string(plugin_.compositor) + " did not answer: " + why));
    }
    if (pluginMissing(answer)) return pluginGone(error(ErrorCode::passEnded, why));
    ended(id, error(ErrorCode::passEnded, why));
}

void PluginCompositor::ended(qulonglong id, const Error& error) {
    const auto found = drawing_.find(id);
    if (found == drawing_.end()) return;
    const auto pass = found->second.lock();
    drawing_.erase(found);
    if (pass) pass->end(error);
}

// Each drawing pass's frames; a call still unanswered from the last beat is waited for.
void PluginCompositor::heartbeat() {
    if (drawing_.empty()) return heartbeat_.stop();
    if (unanswered_ > 0) return;
    for (const auto& [id, weak] : drawing_) {
        ++unanswered_;
        whenAnswered(proxy_.FramesDrawn(id), &proxy_, [this, id](const QDBusPendingReply<qlonglong>& answer) {
            --unanswered_;
            if (answer.isError()) return failed(id, answer.error());
            const auto found = drawing_.find(id);
            if (found == drawing_.end()) return;
            if (const auto pass = found->second.lock()) pass->frames_ = answer.value();
        });
    }
}

// The passes are drawn again by the plug-in made ready again, each once: a plug-in that keeps
// going is not followed for ever.
void PluginCompositor::pluginGone(const Error& why) {
    gone_ = true;
    std::vector<std::shared_ptr<PluginPass>> passes;
    for (const auto& [id, weak] : drawing_) {
        auto pass = weak.lock();
        if (!pass) continue;
        if (std::exchange(pass->resumed_, true)) {
            pass->end(why);
        } else {
            passes.push_back(std::move(pass));
        }
    }
    drawing_.clear();
    if (passes.empty()) return;
    whenReady([this, passes](const std::expected<void, Error>& ready) {
        if (ready) gone_ = false;
        for (const auto& pass : passes) {
            if (pass->stopped_) continue;
            if (!ready) {
                pass->end(ready.error());
                continue;
            }
            filter(pass, [pass](std::optional<Error> failure) {
                if (failure) pass->end(*failure);
            });
        }
    });
}

void PluginCompositor::endAll(const Error& why) {
    const auto drawing = drawing_;
    for (const auto& [id, pass] : drawing) ended(id, why);
}

void PluginCompositor::whenReady(std::function<void(std::expected<void, Error>)> then) {
    static std::atomic<int> connections;
    background_->post([weak = weak_from_this(), main = main_, ready = plugin_.ready, then = std::move(then)] {
        const QString name = "quillane-ready-" + QString::number(++connections);
        auto answer = ready(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
        QDBusConnection::disconnectFromBus(name);
        main->post([weak, then, answer] {
            if (weak.lock()) then(answer);
        });
    });
}

}  // namespace quillane::plugin
