#pragma once

#include <QByteArray>

#include "platform/compositor.h"

namespace quillane::gnome {

// The program's dot pattern over an output of `width` × `height` device pixels, for the point
// size and white share of `uniforms`: one code a pixel, row after row, its bits as the software
// GPU's pattern has them (cpu::DotPattern), stronger privacy's cases included. GNOME Shell's
// GLSL has no integers to hash, so its extension reads the pattern from a texture of these.
// Empty when there is no memory for it.
QByteArray dotPatternBytes(int width, int height, const UniformBytes& uniforms);

}  // namespace quillane::gnome
