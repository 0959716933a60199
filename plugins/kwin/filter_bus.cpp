#include "filter_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

#include "platform/linux/kwin/effect_bus.h"
#include "quillane_effect.h"

namespace quillane {

namespace {

const QString path = QString::fromLatin1(kwin::bus::path);
const QString noSuchOutput = QStringLiteral("local.quillane.Filter.Error.NoSuchOutput");
const QString notFiltered = QStringLiteral("local.quillane.Filter.Error.NotFiltered");
const QString programFailed = QStringLiteral("local.quillane.Filter.Error.ProgramFailed");

}  // namespace

FilterBus::FilterBus(QuillaneEffect* effect)
    : QObject(effect), effect_(effect), owners_(QString(), QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration) {
    qDBusRegisterMetaType<QList<QVariantMap>>();
    connect(&owners_, &QDBusServiceWatcher::serviceUnregistered, this, &FilterBus::ownerGone);
    connect(effect, &QuillaneEffect::outputsChanged, this, &FilterBus::OutputsChanged);
    connect(effect, &QuillaneEffect::outputLost, this, [this](const QString& output) {
        ownerOf_.erase(output);
        Q_EMIT Stopped(output, QStringLiteral("The display %1 was disconnected.").arg(output));
    });
    QDBusConnection::sessionBus().registerObject(path, this,
                                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
}

FilterBus::~FilterBus() { QDBusConnection::sessionBus().unregisterObject(path); }

uint FilterBus::Version() { return plugin::bus::interfaceVersion; }

QList<QVariantMap> FilterBus::Outputs() {
    QList<QVariantMap> outputs;
    const auto screens = KWin::effects->screens();
    for (const KWin::EffectScreen* screen : screens) {
        const QRect g = screen->geometry();
        outputs.append({{"name", screen->name()},
                        {"x", g.x()},
                        {"y", g.y()},
                        {"width", g.width()},
                        {"height", g.height()},
                        {"scale", screen->devicePixelRatio()},
                        {"refreshRate", screen->refreshRate()}});
    }
    return outputs;
}

// Whether the call may go on; if not, its error reply is on its way.
bool FilterBus::acceptable(const QString& output, const QByteArray* uniforms) {
    if (!KWin::effects->findScreen(output)) {
        sendErrorReply(noSuchOutput, QStringLiteral("KWin has no display named \"%1\".").arg(output));
        return false;
    }
    if (uniforms && uniforms->size() != QuillaneEffect::uniformsSize) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("The filter's constant block has %1 bytes instead of %2.")
                           .arg(uniforms->size())
                           .arg(QuillaneEffect::uniformsSize));
        return false;
    }
    if (!effect_->programError().isEmpty()) {
        sendErrorReply(programFailed, effect_->programError());
        return false;
    }
    return true;
}

void FilterBus::Filter(const QString& output, const QByteArray& uniforms, double opacity, bool countOnly) {
    if (!acceptable(output, &uniforms)) return;
    const QString owner = message().service();
    ownerOf_[output] = owner;
    owners_.addWatchedService(owner);
    effect_->filter(output, uniforms, qBound(0.0, opacity, 1.0), countOnly);
}

void FilterBus::Update(const QString& output, const QByteArray& uniforms) {
    if (!acceptable(output, &uniforms)) return;
    if (!effect_->update(output, uniforms)) {
        sendErrorReply(notFiltered, QStringLiteral("The display \"%1\" is not filtered.").arg(output));
    }
}

void FilterBus::Stop(const QString& output) {
    ownerOf_.erase(output);
    effect_->stop(output);
}

qlonglong FilterBus::FramesDrawn(const QString& output) {
    const qint64 frames = effect_->framesDrawn(output);
    if (frames < 0) sendErrorReply(notFiltered, QStringLiteral("The display \"%1\" is not filtered.").arg(output));
    return frames;
}

// An application that ends, however it ends, takes its filters with it.
void FilterBus::ownerGone(const QString& owner) {
    owners_.removeWatchedService(owner);
    for (auto entry = ownerOf_.begin(); entry != ownerOf_.end();) {
        if (entry->second == owner) {
            effect_->stop(entry->first);
            entry = ownerOf_.erase(entry);
        } else {
            ++entry;
        }
    }
}

}  // namespace quillane
