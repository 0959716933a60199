#pragma once

#include <kwineffects.h>
#include <kwinglutils.h>

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace quillane {

class FilterBus;

// The filter program run by KWin over each output it is asked to, as the late pass of the
// output's painting: the scene is painted into a texture of the output's size, then drawn
// through the program. It holds nothing that the application did not give it, paints only
// when KWin repaints, and draws nothing while no output is shown. Who asked for what is the
// bus's business (FilterBus); this only paints.
class QuillaneEffect : public KWin::Effect {
    Q_OBJECT

public:
    // The size of the program's constant block, in bytes.
    static constexpr int uniformsSize = 128;

    // How an output is drawn through the program.
    struct Look {
        QByteArray uniforms;
        double opacity = 1;
    };

    QuillaneEffect();
    ~QuillaneEffect() override;

    // KWin can run the effect only when it composites with OpenGL.
    static bool supported();

    void prePaintScreen(KWin::ScreenPrePaintData& data, std::chrono::milliseconds presentTime) override;
    void paintScreen(int mask, const QRegion& region, KWin::ScreenPaintData& data) override;
    bool isActive() const override { return !outputs_.empty(); }
    // A full-screen window handed straight to the display would skip the filter.
    bool blocksDirectScanout() const override { return isActive(); }
    // Right after KWin's screenshot effect (50): screenshots, screen sharing and recordings
    // show the filtered screen.
    int requestedEffectChainPosition() const override { return 51; }

    // Why the program can't run, when it did not compile; empty when it did.
    const QString& programError() const { return programError_; }
    // From the output's next frame on: drawn with the look, or, without one, painted as it is
    // with its frames reported all the same.
    void show(const QString& output, std::optional<Look> look);
    // The output is painted as it is again, unreported.
    void release(const QString& output);

Q_SIGNALS:
    // A frame of a shown output was painted.
    void painted(const QString& output);
    // The output could not be drawn through the program; it is painted as it is from now on.
    void failed(const QString& output, const QString& reason);
    // A shown output went away.
    void outputLost(const QString& output);
    // An output was added, removed, moved or rescaled.
    void outputsChanged();

private:
    struct Output {
        std::optional<Look> look;
        // The output's scene, painted each frame before the filter draws it.
        std::unique_ptr<KWin::GLTexture> scene;
        std::unique_ptr<KWin::GLFramebuffer> sceneTarget;
    };

    void buildProgram();
    void watch(KWin::EffectScreen* screen);
    void screenRemoved(KWin::EffectScreen* screen);
    void repaint(const QString& output);
    KWin::GLFramebuffer* sceneTargetFor(Output& output);
    void drawFiltered(Output& output, const QRegion& region);

    std::map<QString, Output> outputs_;
    std::unique_ptr<KWin::GLShader> program_;
    QString programError_;
    GLuint uniformBuffer_ = 0;
    GLuint vertexArray_ = 0;
    FilterBus* bus_ = nullptr;
};

}  // namespace quillane
