#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <map>
#include <memory>
#include <optional>

#include "filter_interface_numbers.h"
#include "kwin_api.h"

namespace quillane {

class FilterBus;

// The filter program run by KWin over each output it is asked to, as the late pass of the
// output's painting: the scene is painted into a texture of the output's size, then drawn
// through the program, whose work the application did ahead (the dot pattern and the shading
// table of the look). It holds nothing that the application did not give it, paints only
// when KWin repaints, and draws nothing while no output is shown. Who asked for what is the
// bus's business (FilterBus); this only paints.
class QuillaneEffect : public KWin::Effect {
    Q_OBJECT

public:
    // The size of the program's constant block, in bytes.
    static constexpr int uniformsSize = filter_interface::uniformsSize;
    // The bytes of one dot case's row of the shading table: a pixel for each brightness step.
    static constexpr int shadingRowSize = filter_interface::shadingRowPixels * 4;

    // How an output is drawn through the program, the program's work done ahead by the
    // application: its constant block, the output's dot pattern (one code a device pixel, row
    // after row) and the shading table (a row of blue, green, red, alpha pixels a dot case).
    struct Look {
        QByteArray uniforms;
        QByteArray pattern;
        QByteArray shading;
        double opacity = 1;
    };

    QuillaneEffect();
    ~QuillaneEffect() override;

    // KWin can run the effect only when it composites with OpenGL.
    static bool supported();

#if QUILLANE_KWIN_VERSION >= 607
    void prePaintScreen(KWin::ScreenPrePaintData& data) override;
    void paintScreen(const KWin::RenderTarget& target, const KWin::RenderViewport& viewport, int mask,
                     const KWin::Region& deviceRegion, KWin::LogicalOutput* screen) override;
#elif QUILLANE_KWIN_VERSION >= 600
    void prePaintScreen(KWin::ScreenPrePaintData& data, std::chrono::milliseconds presentTime) override;
    void paintScreen(const KWin::RenderTarget& target, const KWin::RenderViewport& viewport, int mask,
                     const QRegion& region, KWin::Output* screen) override;
#else
    void prePaintScreen(KWin::ScreenPrePaintData& data, std::chrono::milliseconds presentTime) override;
    void paintScreen(int mask, const QRegion& region, KWin::ScreenPaintData& data) override;
#endif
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
    // A texture of the look's, and the bytes it was made from (shared with the look, not copied).
    struct Table {
        GLuint texture = 0;
        QByteArray madeFrom;
        Table() = default;
        Table(const Table&) = delete;
        ~Table();
        // Whether the texture holds `bytes`, made anew if it did not: `width` texels a row, of
        // the format.
        bool hold(const QByteArray& bytes, int width, GLenum internalFormat, GLenum format);
    };

    struct Output {
        std::optional<Look> look;
        // The output's scene, painted each frame before the filter draws it.
        std::unique_ptr<KWin::GLTexture> scene;
        std::unique_ptr<KWin::GLFramebuffer> sceneTarget;
        Table pattern;
        Table shading;
    };

    void buildProgram();
    void watch(kwin::Screen* screen);
    void screenRemoved(kwin::Screen* screen);
    void repaint(const QString& output);
    // Whether the output's next frame must be painted whole.
    bool needsWholeFrame(const kwin::Screen* screen) const;
    // Paints the output's frame of `size` device pixels: `paintScene(framebuffer)` paints the scene
    // into the framebuffer, or where KWin paints when it is null; then, where the output is
    // filtered, the scene is drawn through the program over `region` (in device pixels).
    template <class PaintScene>
    void paintOutput(const kwin::Screen* screen, QSize size, const QList<QRect>& region, PaintScene paintScene);
    KWin::GLFramebuffer* sceneTargetFor(Output& output, QSize size);
    // Why the look can't be drawn over the output `name` of `size` device pixels, its scene's
    // target and its tables made first; empty when it can.
    QString problemDrawing(Output& output, const QString& name, QSize size);
    void drawFiltered(Output& output, const QList<QRect>& region);

    std::map<QString, Output> outputs_;
    std::unique_ptr<KWin::GLShader> program_;
    QString programError_;
    GLuint uniformBuffer_ = 0;
    GLuint vertexArray_ = 0;
    FilterBus* bus_ = nullptr;
};

}  // namespace quillane
