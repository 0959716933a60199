#pragma once

// KWin's effect interface as the effect uses it, from KWin 5.27 (Qt 5) to 6.3 and 6.7 (Qt 6):
// the names that differ only in spelling. QUILLANE_KWIN_VERSION is KWin's major × 100 + minor.
#if QUILLANE_KWIN_VERSION >= 600
#include <core/output.h>
#include <core/rendertarget.h>
#include <core/renderviewport.h>
#include <effect/effect.h>
#include <effect/effecthandler.h>
#include <opengl/glframebuffer.h>
#include <opengl/glshader.h>
#include <opengl/glshadermanager.h>
#include <opengl/gltexture.h>
#else
#include <kwineffects.h>
#include <kwinglutils.h>
#endif

#include <QSize>
#include <QSizeF>

#include <memory>

namespace quillane::kwin {

// An output as effects see it, and a region of it.
#if QUILLANE_KWIN_VERSION >= 607
using Screen = KWin::LogicalOutput;
using Region = KWin::Region;
#elif QUILLANE_KWIN_VERSION >= 600
using Screen = KWin::Output;
using Region = QRegion;
#else
using Screen = KWin::EffectScreen;
using Region = QRegion;
#endif

inline double scaleOf(const Screen& screen) {
#if QUILLANE_KWIN_VERSION >= 600
    return screen.scale();
#else
    return screen.devicePixelRatio();
#endif
}

// Its signal of a new scale.
#if QUILLANE_KWIN_VERSION >= 600
constexpr auto scaleChanged = &Screen::scaleChanged;
#else
constexpr auto scaleChanged = &Screen::devicePixelRatioChanged;
#endif

// The output's size in device pixels: the size of what KWin paints for it.
inline QSize pixelSizeOf(const Screen& screen) {
    return (QSizeF(QRect(screen.geometry()).size()) * scaleOf(screen)).toSize();
}

// Whether KWin's render targets (an output's, and a texture of ours it paints a scene into) hold
// the top row first, rather than counting rows from the bottom as GL does. Seen on pixels: KWin
// 6.3 holds them top row first, 5.27 and 6.7 bottom row first (6.4 to 6.6 were not run).
constexpr bool rowsFromTop = QUILLANE_KWIN_VERSION >= 600 && QUILLANE_KWIN_VERSION < 607;

// Whether KWin's outputs show a colour that covers part of a pixel with nothing beneath it (a
// window's rounded corner over an empty desktop) at full strength, as if divided by its coverage,
// rather than over black. Seen on pixels: 6.7 does, 5.27 and 6.3 don't. The scene KWin paints
// into a texture of ours holds such pixels by their coverage either way.
constexpr bool fullStrength = QUILLANE_KWIN_VERSION >= 607;

// An empty texture to paint into; none when there is no memory for it.
inline std::unique_ptr<KWin::GLTexture> allocateTexture(const QSize& size) {
#if QUILLANE_KWIN_VERSION >= 600
    return KWin::GLTexture::allocate(GL_RGBA8, size);
#else
    return std::make_unique<KWin::GLTexture>(GL_RGBA8, size);
#endif
}

// Whether a shader KWin made compiled and linked.
inline bool compiled(const std::unique_ptr<KWin::GLShader>& shader) {
#if QUILLANE_KWIN_VERSION >= 607
    return shader != nullptr;
#else
    return shader && shader->isValid();
#endif
}

}  // namespace quillane::kwin
