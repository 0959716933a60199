#pragma once

#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <map>

namespace quillane {

class QuillaneEffect;

// The effect's face on the session bus, at /org/kde/KWin/Effect/Quillane of KWin's own
// service: the application lists the outputs, filters them, updates and stops their filters
// and reads their frame counts. An output's filter belongs to the bus client that asked for
// it, and stops when that client leaves the bus, however it ends.
class FilterBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.quillane.Filter")  // plugin::bus::interface

public:
    explicit FilterBus(QuillaneEffect* effect);
    ~FilterBus() override;

public Q_SLOTS:
    uint Version();
    // Each output in KWin's order: name, x, y, width, height (logical pixels), scale and
    // refreshRate (millihertz).
    QList<QVariantMap> Outputs();
    // Filters the output with the program's 128-byte constant block, drawn over the scene at
    // the opacity (0 … 1), or only counts its frames.
    void Filter(const QString& output, const QByteArray& uniforms, double opacity, bool countOnly);
    void Update(const QString& output, const QByteArray& uniforms);
    void Stop(const QString& output);
    qlonglong FramesDrawn(const QString& output);

Q_SIGNALS:
    // A filtered output went away.
    void Stopped(const QString& output, const QString& reason);
    void OutputsChanged();

private:
    bool acceptable(const QString& output, const QByteArray* uniforms);
    void ownerGone(const QString& owner);

    QuillaneEffect* effect_;
    QDBusServiceWatcher owners_;
    // Each filtered output's owner.
    std::map<QString, QString> ownerOf_;
};

}  // namespace quillane
