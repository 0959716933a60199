#pragma once

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <map>
#include <optional>
#include <utility>

namespace quillane {

class QuillaneEffect;

// The effect's face on the session bus, at /org/kde/KWin/Effect/Quillane of KWin's own service,
// through the adaptor made from plugins/filter_interface.xml, whose rules it keeps: each pass
// belongs to the client that asked for it, only that client changes or stops it, and it hears
// of every end it did not ask for.
class FilterBus : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    explicit FilterBus(QuillaneEffect* effect);
    // The effect is unloaded: every owner hears that its passes ended.
    ~FilterBus() override;

    // The calls, as the interface names them.
    uint Version();
    QList<QVariantMap> Outputs();
    void Filter(qulonglong pass, const QString& output, const QByteArray& uniforms,
                const QDBusUnixFileDescriptor& pattern, const QDBusUnixFileDescriptor& shading, double opacity,
                bool countOnly);
    void Update(qulonglong pass, const QByteArray& uniforms, const QDBusUnixFileDescriptor& shading);
    void Stop(qulonglong pass);
    qlonglong FramesDrawn(qulonglong pass);

Q_SIGNALS:
    void OutputsChanged();
    void Freed(const QString& output);

private:
    // A pass by its owner and the owner's id of it.
    using Key = std::pair<QString, qulonglong>;
    struct Pass {
        QString output;
        QByteArray uniforms;
        // The program's work, as QuillaneEffect::Look has it.
        QByteArray pattern;
        QByteArray shading;
        double opacity = 1;
        bool countOnly = false;
        qint64 framesDrawn = 0;
        // The Filter call, answered at the pass's first frame.
        std::optional<QDBusMessage> call;
        bool shows() const { return !countOnly && opacity > 0; }
        bool draws() const { return !countOnly; }
    };

    // The caller's own pass `id`; none, with the error sent, when it has none such.
    Pass* ownPass(qulonglong id);
    // Whether the constant block is one the application could have sent; if not, the error is sent.
    bool acceptable(const QByteArray& uniforms);
    // The file's `size` bytes, read into the effect's own memory; if it can't be, the error is sent.
    std::optional<QByteArray> contentsOf(const QDBusUnixFileDescriptor& file, qsizetype size, const char* what);
    // Why the output can't take the asked pass of `owner`'s beside the others, or nothing.
    std::optional<std::pair<QString, QString>> refusal(const QString& owner, const Pass& asked) const;
    bool shows(const QString& output) const;
    // Ends the pass; its owner hears why, unless it asked for the end.
    void end(const Key& key, const QString& error = {}, const QString& message = {});
    // Has the effect draw the output as its passes now ask.
    void apply(const QString& output);
    void painted(const QString& output);
    void endDrawing(const QString& output, const QString& error, const QString& message);
    void ownerGone(const QString& owner);
    void checkOwner(const QString& owner);

    QuillaneEffect* effect_;
    QDBusServiceWatcher owners_;
    std::map<Key, Pass> passes_;
    // Set while KWin unloads the effect: nothing is freed for another program then.
    bool unloading_ = false;
};

}  // namespace quillane
