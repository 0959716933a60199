#include "filter_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "filter_adaptor.h"
#include "platform/linux/kwin/effect_bus.h"
#include "quillane_effect.h"

namespace quillane {

namespace {

const QString path = QString::fromLatin1(kwin::bus::path);
const QString interface = QStringLiteral("local.quillane.Filter");

QString errorNamed(const char* name) { return QStringLiteral("local.quillane.Filter.Error.") + QLatin1String(name); }

// The place of the point size among the constant block's floats; every other value lies in 0 … 1.
constexpr int pointSizeIndex = 24;
constexpr float largestPointSize = 16;
// The places of the modes that decide the shading table's cases.
constexpr int equalBrightnessIndex = 27;
constexpr int strongerPrivacyIndex = 30;

float valueOf(const QByteArray& uniforms, int index) {
    float value;
    std::memcpy(&value, uniforms.constData() + index * sizeof value, sizeof value);
    return value;
}

// The bytes of the shading table for an acceptable block: a row of pixels for each dot case.
qsizetype shadingSizeOf(const QByteArray& uniforms) {
    const bool stronger = valueOf(uniforms, equalBrightnessIndex) > 0.5f && valueOf(uniforms, strongerPrivacyIndex) > 0.5f;
    return qsizetype(stronger ? 16 : 4) * QuillaneEffect::shadingRowSize;
}

// Why the application could not have sent the block, or nothing.
QString invalidity(const QByteArray& uniforms) {
    if (uniforms.size() != QuillaneEffect::uniformsSize) {
        return QStringLiteral("The filter's constant block has %1 bytes instead of %2.")
            .arg(uniforms.size())
            .arg(QuillaneEffect::uniformsSize);
    }
    float values[QuillaneEffect::uniformsSize / sizeof(float)];
    std::memcpy(values, uniforms.constData(), sizeof values);
    for (int i = 0; i < int(std::size(values)); ++i) {
        const float low = i == pointSizeIndex ? 1 : 0, high = i == pointSizeIndex ? largestPointSize : 1;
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
        endDrawing(output, errorNamed("DrawingFailed"), reason);
    });
    connect(effect, &QuillaneEffect::outputLost, this, [this](const QString& output) {
        for (auto entry = passes_.begin(); entry != passes_.end();) {
            const auto [key, pass] = *entry++;
            if (pass.output == output) end(key, errorNamed("DisplayGone"), QStringLiteral("The display %1 was disconnected.").arg(output));
        }
    });
    QDBusConnection::sessionBus().registerObject(path, this);
}

FilterBus::~FilterBus() {
    QDBusConnection::sessionBus().unregisterObject(path);
    while (!passes_.empty()) end(passes_.begin()->first, errorNamed("Unloaded"), QStringLiteral("KWin unloaded Quillane's effect."));
}

uint FilterBus::Version() { return QUILLANE_FILTER_INTERFACE_VERSION; }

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
    struct stat status {};
    if (!file.isValid() || fstat(file.fileDescriptor(), &status) != 0 || status.st_size != size) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The %1 has %2 bytes instead of %3.")
                                                     .arg(QLatin1String(what))
                                                     .arg(file.isValid() ? qlonglong(status.st_size) : 0)
                                                     .arg(size));
        return std::nullopt;
    }
    if (size == 0) return QByteArray();
    void* mapped = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, file.fileDescriptor(), 0);
    if (mapped == MAP_FAILED) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The %1 can't be read.").arg(QLatin1String(what)));
        return std::nullopt;
    }
    QByteArray contents(static_cast<const char*>(mapped), size);
    munmap(mapped, size_t(size));
    return contents;
}

void FilterBus::Filter(qulonglong id, const QString& output, const QByteArray& uniforms,
                       const QDBusUnixFileDescriptor& patternFile, const QDBusUnixFileDescriptor& shadingFile,
                       double opacity, bool countOnly) {
    const QString owner = message().service();
    const kwin::Screen* screen = KWin::effects->findScreen(output);
    if (!screen) {
        return sendErrorReply(errorNamed("NoSuchOutput"), QStringLiteral("KWin has no display named \"%1\".").arg(output));
    }
    if (!acceptable(uniforms)) return;
    const QSize size = kwin::pixelSizeOf(*screen);
    const auto pattern = contentsOf(patternFile, countOnly ? 0 : qsizetype(size.width()) * size.height(), "dot pattern");
    if (!pattern) return;
    const auto shading = contentsOf(shadingFile, countOnly ? 0 : shadingSizeOf(uniforms), "shading table");
    if (!shading) return;
    if (!(opacity >= 0 && opacity <= 1)) {
        return sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The opacity %1 is outside 0 … 1.").arg(opacity));
    }
    if (!countOnly && !effect_->programError().isEmpty()) return sendErrorReply(errorNamed("ProgramFailed"), effect_->programError());
    if (passes_.count({owner, id})) {
        return sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("You have a filter %1 already.").arg(id));
    }
    const Pass asked{output, uniforms, *pattern, *shading, opacity, countOnly, 0, message()};
    for (const auto& [key, pass] : passes_) {
        if (pass.output == output && key.first != owner && pass.shows() && asked.shows()) {
            return sendErrorReply(errorNamed("Taken"), QStringLiteral("Another program filters the display %1.").arg(output));
        }
    }
    for (auto entry = passes_.begin(); entry != passes_.end();) {
        const auto [key, pass] = *entry++;
        if (pass.output == output && key.first == owner) {
            end(key, errorNamed("Replaced"), QStringLiteral("A newer filter of the display %1 took its place.").arg(output));
        }
    }
    setDelayedReply(true);
    passes_.emplace(Key{owner, id}, asked);
    owners_.addWatchedService(owner);
    checkOwner(owner);
    apply(output);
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
        sendErrorReply(errorNamed("NotFiltered"), QStringLiteral("No filter %1 of yours is drawn.").arg(id));
        return nullptr;
    }
    return &found->second;
}

void FilterBus::Update(qulonglong id, const QByteArray& uniforms, const QDBusUnixFileDescriptor& shadingFile) {
    Pass* pass = ownPass(id);
    if (!pass || !acceptable(uniforms)) return;
    const auto shading = contentsOf(shadingFile, pass->countOnly ? 0 : shadingSizeOf(uniforms), "shading table");
    if (!shading) return;
    pass->uniforms = uniforms;
    pass->shading = *shading;
    apply(pass->output);
}

void FilterBus::Stop(qulonglong id) {
    if (ownPass(id)) end({message().service(), id}, errorNamed("Stopped"), QStringLiteral("Stopped before its first frame."));
}

qlonglong FilterBus::FramesDrawn(qulonglong id) {
    const Pass* pass = ownPass(id);
    return pass ? pass->framesDrawn : -1;
}

// Before its first frame a pass's end fails its Filter call; after it, its owner hears the
// signal, unless the owner itself stopped it.
void FilterBus::end(const Key& key, const QString& error, const QString& message) {
    const auto found = passes_.find(key);
    if (found == passes_.end()) return;
    const Pass pass = found->second;
    passes_.erase(found);
    apply(pass.output);
    if (error.isEmpty()) return;
    if (pass.call) {
        QDBusConnection::sessionBus().send(pass.call->createErrorReply(error, message));
    } else if (error != errorNamed("Stopped")) {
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
