#include "filter_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>
#include <cstring>

#include "filter_adaptor.h"
#include "filter_interface_numbers.h"
#include "memory_file.h"
#include "platform/linux/kwin/effect_bus.h"
#include "quillane_effect.h"

namespace quillane {

namespace {

namespace layout = filter_interface;
namespace error = filter_interface::error;

const QString path = QString::fromLatin1(kwin::bus::path);
const QString interface = QStringLiteral("local.quillane.Filter");
const QString limitsExceeded = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");

float valueOf(const QByteArray& uniforms, int index) {
    float value;
    std::memcpy(&value, uniforms.constData() + index * sizeof value, sizeof value);
    return value;
}

// The bytes of the shading table for an acceptable block: a row of pixels for each dot case.
qsizetype shadingSizeOf(const QByteArray& uniforms) {
    const bool stronger =
        valueOf(uniforms, layout::equalBrightnessIndex) > 0.5f && valueOf(uniforms, layout::strongerPrivacyIndex) > 0.5f;
    return qsizetype(stronger ? layout::strongerShadingCases : layout::shadingCases) * QuillaneEffect::shadingRowSize;
}

// Why the application could not have sent the block, or nothing.
QString invalidity(const QByteArray& uniforms) {
    if (uniforms.size() != layout::uniformsSize) {
        return QStringLiteral("The filter's constant block has %1 bytes instead of %2.")
            .arg(uniforms.size())
            .arg(layout::uniformsSize);
    }
    float values[layout::uniformsSize / sizeof(float)];
    std::memcpy(values, uniforms.constData(), sizeof values);
    for (int i = 0; i < int(std::size(values)); ++i) {
        const bool point = i == layout::pointSizeIndex;
        const float low = point ? 1 : 0, high = point ? float(layout::largestPointSize) : 1;
        if (!(values[i] >= low && values[i] <= high)) {
            return QStringLiteral("The filter's constant block has %1 at float %2, outside %3 … %4.")
                .arg(double(values[i]))
                .arg(i)
                .arg(double(low))
                .arg(double(high));
        }
    }
    return {};
}

}  // namespace

FilterBus::FilterBus(QuillaneEffect* effect)
    : QObject(effect), effect_(effect),
      owners_(QString(), QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration) {
    qDBusRegisterMetaType<QList<QVariantMap>>();
    new FilterAdaptor(this);
    connect(&owners_, &QDBusServiceWatcher::serviceUnregistered, this, &FilterBus::ownerGone);
    connect(effect, &QuillaneEffect::outputsChanged, this, &FilterBus::OutputsChanged);
    connect(effect, &QuillaneEffect::painted, this, &FilterBus::painted);
    connect(effect, &QuillaneEffect::failed, this, [this](const QString& output, const QString& reason) {
        endDrawing(output, error::drawingFailed, reason);
    });
    connect(effect, &QuillaneEffect::outputLost, this, [this](const QString& output) {
        for (auto entry = passes_.begin(); entry != passes_.end();) {
            const auto [key, pass] = *entry++;
            if (pass.output == output) end(key, error::displayGone, QStringLiteral("The display %1 was disconnected.").arg(output));
        }
    });
    QDBusConnection::sessionBus().registerObject(path, this);
}

FilterBus::~FilterBus() {
    QDBusConnection::sessionBus().unregisterObject(path);
    unloading_ = true;
    while (!passes_.empty()) end(passes_.begin()->first, error::unloaded, QStringLiteral("KWin unloaded Quillane's effect."));
}

uint FilterBus::Version() { return layout::version; }

QList<QVariantMap> FilterBus::Outputs() {
    QList<QVariantMap> outputs;
    const auto screens = KWin::effects->screens();
    for (const kwin::Screen* screen : screens) {
        const QRect g = screen->geometry();
        outputs.append({{"name", screen->name()},
                        {"x", g.x()},
                        {"y", g.y()},
                        {"width", g.width()},
                        {"height", g.height()},
                        {"scale", kwin::scaleOf(*screen)},
                        {"refreshRate", int(screen->refreshRate())}});
    }
    return outputs;
}

bool FilterBus::acceptable(const QByteArray& uniforms) {
    const QString why = invalidity(uniforms);
    if (!why.isEmpty()) sendErrorReply(QDBusError::InvalidArgs, why);
    return why.isEmpty();
}

std::optional<QByteArray> FilterBus::contentsOf(const QDBusUnixFileDescriptor& file, qsizetype size, const char* what) {
    MemoryFile read = readMemoryFile(file, size, what);
    if (!read.problem.isEmpty()) {
        sendErrorReply(QDBusError::InvalidArgs, read.problem);
        return std::nullopt;
    }
    return std::move(read.contents);
}

void FilterBus::Filter(qulonglong id, const QString& output, const QByteArray& uniforms,
                       const QDBusUnixFileDescriptor& patternFile, const QDBusUnixFileDescriptor& shadingFile,
                       double opacity, bool countOnly) {
    const QString owner = message().service();
    const kwin::Screen* screen = KWin::effects->findScreen(output);
    if (!screen) {
        return sendErrorReply(error::noSuchOutput, QStringLiteral("KWin has no display named \"%1\".").arg(output));
    }
    if (!acceptable(uniforms)) return;
    if (!(opacity >= 0 && opacity <= 1)) {
        return sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The opacity %1 is outside 0 … 1.").arg(opacity));
    }
    if (!countOnly && !effect_->programError().isEmpty()) return sendErrorReply(error::programFailed, effect_->programError());
    if (passes_.count({owner, id})) {
        return sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("You have a filter %1 already.").arg(id));
    }
    Pass asked{output, uniforms, {}, {}, opacity, countOnly, 0, message()};
    if (const auto refused = refusal(owner, asked)) return sendErrorReply(refused->first, refused->second);
    const QSize size = kwin::pixelSizeOf(*screen);
    auto pattern = contentsOf(patternFile, countOnly ? 0 : qsizetype(size.width()) * size.height(), "dot pattern");
    if (!pattern) return;
    auto shading = contentsOf(shadingFile, countOnly ? 0 : shadingSizeOf(uniforms), "shading table");
    if (!shading) return;
    asked.pattern = std::move(*pattern);
    asked.shading = std::move(*shading);
    for (auto entry = passes_.begin(); entry != passes_.end();) {
        const auto [key, pass] = *entry++;
        if (pass.output == output && key.first == owner) {
            end(key, error::replaced, QStringLiteral("A newer filter of the display %1 took its place.").arg(output));
        }
    }
    setDelayedReply(true);
    passes_.emplace(Key{owner, id}, std::move(asked));
    owners_.addWatchedService(owner);
    checkOwner(owner);
    apply(output);
}

// Another client's pass shows on the output, or the output has as many unseen passes as it
// takes; the owner's own pass there does not count, since the new one replaces it.
std::optional<std::pair<QString, QString>> FilterBus::refusal(const QString& owner, const Pass& asked) const {
    int unseen = 0;
    for (const auto& [key, pass] : passes_) {
        if (pass.output != asked.output || key.first == owner) continue;
        if (pass.shows() && asked.shows()) {
            return std::pair{QString(error::taken), QStringLiteral("Another program filters the display %1.").arg(asked.output)};
        }
        if (pass.draws() && !pass.shows()) ++unseen;
    }
    if (asked.draws() && !asked.shows() && unseen >= layout::unseenPasses) {
        return std::pair{limitsExceeded, QStringLiteral("The display %1 is drawn unseen for %2 programs already, as many as it takes.")
                                             .arg(asked.output)
                                             .arg(layout::unseenPasses)};
    }
    return std::nullopt;
}

// The owner may have left the bus before the watch on it began.
void FilterBus::checkOwner(const QString& owner) {
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().interface()->asyncCall(
                                                    QStringLiteral("NameHasOwner"), owner),
                                                this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<bool> present = *done;
        if (present.isValid() && !present.value()) ownerGone(owner);
    });
}

FilterBus::Pass* FilterBus::ownPass(qulonglong id) {
    const auto found = passes_.find({message().service(), id});
    if (found == passes_.end()) {
        sendErrorReply(error::notFiltered, QStringLiteral("No filter %1 of yours is drawn.").arg(id));
        return nullptr;
    }
    return &found->second;
}

void FilterBus::Update(qulonglong id, const QByteArray& uniforms, const QDBusUnixFileDescriptor& shadingFile) {
    Pass* pass = ownPass(id);
    if (!pass || !acceptable(uniforms)) return;
    auto shading = contentsOf(shadingFile, pass->countOnly ? 0 : shadingSizeOf(uniforms), "shading table");
    if (!shading) return;
    pass->uniforms = uniforms;
    pass->shading = std::move(*shading);
    apply(pass->output);
}

void FilterBus::Stop(qulonglong id) {
    if (ownPass(id)) end({message().service(), id}, error::stopped, QStringLiteral("Stopped before its first frame."));
}

qlonglong FilterBus::FramesDrawn(qulonglong id) {
    const Pass* pass = ownPass(id);
    return pass ? pass->framesDrawn : -1;
}

bool FilterBus::shows(const QString& output) const {
    return std::ranges::any_of(passes_, [&](const auto& entry) { return entry.second.output == output && entry.second.shows(); });
}

// Before its first frame a pass's end fails its Filter call; after it, its owner hears the
// signal, unless the owner itself stopped it.
void FilterBus::end(const Key& key, const QString& error, const QString& message) {
    const auto found = passes_.find(key);
    if (found == passes_.end()) return;
    const Pass pass = std::move(found->second);
    passes_.erase(found);
    apply(pass.output);
    if (!unloading_ && pass.shows() && !shows(pass.output)) Q_EMIT Freed(pass.output);
    if (error.isEmpty()) return;
    if (pass.call) {
        QDBusConnection::sessionBus().send(pass.call->createErrorReply(error, message));
    } else if (error != error::stopped) {
        QDBusMessage stopped = QDBusMessage::createTargetedSignal(key.first, path, interface, QStringLiteral("Stopped"));
        stopped << key.second << error << message;
        QDBusConnection::sessionBus().send(stopped);
    }
}

// The output shows the pass that shows, if one does; else one that draws unseen; else it is
// only counted.
void FilterBus::apply(const QString& output) {
    const Pass* drawn = nullptr;
    bool counted = false;
    for (const auto& [key, pass] : passes_) {
        if (pass.output != output) continue;
        counted = true;
        if (pass.draws() && (!drawn || pass.shows())) drawn = &pass;
    }
    if (drawn) return effect_->show(output, QuillaneEffect::Look{drawn->uniforms, drawn->pattern, drawn->shading, drawn->opacity});
    if (counted) return effect_->show(output, std::nullopt);
    effect_->release(output);
}

void FilterBus::painted(const QString& output) {
    for (auto& [key, pass] : passes_) {
        if (pass.output != output) continue;
        ++pass.framesDrawn;
        if (pass.call) {
            QDBusConnection::sessionBus().send(pass.call->createReply());
            pass.call.reset();
        }
    }
}

// The effect gave up drawing the output: every pass that draws there ends.
void FilterBus::endDrawing(const QString& output, const QString& error, const QString& message) {
    for (auto entry = passes_.begin(); entry != passes_.end();) {
        const auto [key, pass] = *entry++;
        if (pass.output == output && pass.draws()) end(key, error, message);
    }
}

// An application that ends, however it ends, takes its passes with it.
void FilterBus::ownerGone(const QString& owner) {
    owners_.removeWatchedService(owner);
    for (auto entry = passes_.begin(); entry != passes_.end();) {
        const auto [key, pass] = *entry++;
        if (key.first == owner) end(key);
    }
}

}  // namespace quillane
