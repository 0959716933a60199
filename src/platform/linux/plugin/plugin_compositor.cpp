#include "platform/linux/plugin/plugin_compositor.h"

#include <QDBusPendingCallWatcher>
#include <QDBusReply>

#include <cmath>

#include "platform/linux/gnome/dot_pattern_bytes.h"
#include "platform/linux/plugin/plugin_bus.h"

namespace quillane::plugin {

namespace {

QByteArray bytesOf(const UniformBytes& uniforms) {
    return QByteArray(reinterpret_cast<const char*>(uniforms.data()), qsizetype(uniforms.size()));
}

}  // namespace

PluginCompositor::PluginCompositor(QDBusConnection bus, std::shared_ptr<PluginScreenList> screens, PluginAddress plugin)
    : bus_(bus), screens_(std::move(screens)), plugin_(plugin),
      stopped_(bus, plugin.service, plugin.path, bus::interface, "Stopped",
               [this](const QDBusMessage& message) {
                   const auto arguments = message.arguments();
                   if (arguments.size() != 2) return;
                   ended(arguments[0].toString(), error(ErrorCode::displayGone, arguments[1].toString().toStdString()));
               }),
      compositorOwner_(plugin.service, bus, QDBusServiceWatcher::WatchForUnregistration) {
    // The compositor itself ended: nothing draws any longer.
    QObject::connect(&compositorOwner_, &QDBusServiceWatcher::serviceUnregistered, [this] {
        const auto drawing = drawing_;
        const std::string gone = std::string(plugin_.compositor) + " ended.";
        for (const auto& [output, pass] : drawing) ended(output, error(ErrorCode::compositorGone, gone));
    });
}

std::shared_ptr<FilterPass> PluginCompositor::makePass(std::uint32_t displayID, UniformBytes uniforms, double opacity,
                                                       bool countOnly, std::weak_ptr<FilterPassDelegate> delegate) {
    return std::make_shared<PluginPass>(*this, displayID, std::move(uniforms), opacity, countOnly, std::move(delegate));
}

QDBusMessage PluginCompositor::call(const QString& method) const {
    return QDBusMessage::createMethodCall(plugin_.service, plugin_.path, bus::interface, method);
}

void PluginCompositor::ended(const QString& output, const Error& error) {
    const auto found = drawing_.find(output);
    if (found == drawing_.end()) return;
    const auto pass = found->second.lock();
    drawing_.erase(found);
    if (!pass) return;
    if (const auto delegate = pass->delegate.lock()) delegate->passDidStopWithError(*pass, error);
}

bool PluginPass::isDrawing() const {
    const auto found = compositor_.drawing_.find(output_);
    return found != compositor_.drawing_.end() && found->second.lock().get() == this;
}

void PluginPass::start(std::function<void(std::optional<Error>)> completion) {
    const auto output = compositor_.screens_->outputName(displayID_);
    if (!output) {
        return completion(compositor_.error(ErrorCode::noDisplay, std::string(compositor_.plugin_.compositor) +
                                                                      " doesn't offer this display for the filter."));
    }
    output_ = *output;
    compositor_.drawing_[output_] = weak_from_this();
    QDBusMessage filter = compositor_.call("Filter");
    filter << output_ << bytesOf(uniforms_);
    if (compositor_.plugin_.takesDotPattern) filter << (countOnly_ ? QByteArray() : dotPattern());
    filter << opacity_ << countOnly_;
    auto* watcher = new QDBusPendingCallWatcher(compositor_.bus_.asyncCall(filter));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [self = shared_from_this(), completion = std::move(completion)](QDBusPendingCallWatcher* done) {
                         done->deleteLater();
                         if (!done->isError()) return completion(std::nullopt);
                         if (self->isDrawing()) self->compositor_.drawing_.erase(self->output_);
                         completion(self->compositor_.error(ErrorCode::refused, done->error().message().toStdString()));
                     });
}

// The output's dot pattern at its size in device pixels, for the point size of the uniforms.
QByteArray PluginPass::dotPattern() const {
    for (const auto& screen : compositor_.screens_->screens()) {
        const auto& output = static_cast<const PluginScreen&>(*screen);
        if (output.number != displayID_) continue;
        return gnome::dotPatternBytes(int(std::lround(output.points.width * output.scale)),
                                      int(std::lround(output.points.height * output.scale)), uniforms_);
    }
    return {};
}

void PluginPass::update(const UniformBytes& uniforms) {
    uniforms_ = uniforms;
    if (!isDrawing()) return;
    QDBusMessage update = compositor_.call("Update");
    update << output_ << bytesOf(uniforms_);
    compositor_.bus_.send(update);
}

void PluginPass::stop() {
    if (!isDrawing()) return;
    compositor_.drawing_.erase(output_);
    QDBusMessage stop = compositor_.call("Stop");
    stop << output_;
    compositor_.bus_.send(stop);
}

std::int64_t PluginPass::framesDrawn() {
    if (!isDrawing()) return frames_;
    QDBusMessage frames = compositor_.call("FramesDrawn");
    frames << output_;
    const QDBusReply<qlonglong> reply = compositor_.bus_.call(frames);
    if (reply.isValid()) frames_ = reply.value();
    return frames_;
}

}  // namespace quillane::plugin
