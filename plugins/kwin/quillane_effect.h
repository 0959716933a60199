#pragma once

#include <kwineffects.h>
#include <kwinglutils.h>

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

namespace quillane {

class FilterBus;

// The filter program run by KWin over each output it is asked to filter, as the late pass of
// the output's painting: the scene is painted into a texture of the output's size, then drawn
// through the program. It holds nothing that the application did not give it, paints only
// when KWin repaints, and draws nothing while no output is filtered.
class QuillaneEffect : public KWin::Effect {
    Q_OBJECT

public:
    // The size of the program's constant block, in bytes.
    static constexpr int uniformsSize = 128;

    QuillaneEffect();
    ~QuillaneEffect() override;

    // KWin can run the effect only when it composites with OpenGL.
    static bool supported();

    void prePaintScreen(KWin::ScreenPrePaintData& data, std::chrono::milliseconds presentTime) override;
    void paintScreen(int mask, const QRegion& region, KWin::ScreenPaintData& data) override;
    bool isActive() const override { return !passes_.empty(); }
    // A full-screen window handed straight to the display would skip the filter.
    bool blocksDirectScanout() const override { return isActive(); }
    // Right after KWin's screenshot effect (50): screenshots, screen sharing and recordings
    // show the filtered screen.
    int requestedEffectChainPosition() const override { return 51; }

    // Why the program can't run, when it did not compile; empty when it did.
    const QString& programError() const { return programError_; }
    // Filters the output from its next frame on, replacing what was asked for it before.
    void filter(const QString& output, const QByteArray& uniforms, double opacity, bool countOnly);
    // Whether the output is filtered; if it is, it is drawn again with these uniforms.
    bool update(const QString& output, const QByteArray& uniforms);
    // Whether the output was filtered; it is not from its next frame on.
    bool stop(const QString& output);
    // Frames painted through the filter on the output since its filter() (or counted in
    // count-only), or -1 when it is not filtered.
    qint64 framesDrawn(const QString& output) const;

Q_SIGNALS:
    // The output went away while it was filtered.
    void outputLost(const QString& output);
    // An output was added, removed, moved or rescaled.
    void outputsChanged();

private:
    struct Pass {
        QByteArray uniforms;
        double opacity = 1;
        bool countOnly = false;
        qint64 framesDrawn = 0;
        // The output's scene, painted each frame before the filter draws it.
        std::unique_ptr<KWin::GLTexture> scene;
        std::unique_ptr<KWin::GLFramebuffer> sceneTarget;
    };

    void buildProgram();
    void watch(KWin::EffectScreen* screen);
    void screenRemoved(KWin::EffectScreen* screen);
    void repaint(const QString& output);
    KWin::GLFramebuffer* sceneTargetFor(Pass& pass);
    void drawFiltered(Pass& pass, const QRegion& region);

    std::map<QString, Pass> passes_;
    std::unique_ptr<KWin::GLShader> program_;
    QString programError_;
    GLuint uniformBuffer_ = 0;
    GLuint vertexArray_ = 0;
    FilterBus* bus_ = nullptr;
};

}  // namespace quillane
