#pragma once

#include <QDBusUnixFileDescriptor>

#include "platform/compositor.h"

namespace quillane::plugin {

// The program's dot pattern over an output of `width` × `height` device pixels, for the point
// size and white share of `uniforms`, in a file of this process's memory that only it and
// whom it hands the file to can read: one code a pixel, row after row, its bits as the
// software GPU's pattern has them (cpu::DotPattern), stronger privacy's cases included. GNOME
// Shell's GLSL has no integers to hash, so its extension reads the pattern from a texture of
// these; a file passes through the bus without a copy into the shell's JavaScript. An empty
// file for an empty size or a block no filter has (a point size under 1, as only a client that
// tries the plug-in's checks sends); none when there is no memory for it.
QDBusUnixFileDescriptor dotPatternFile(int width, int height, const UniformBytes& uniforms);

}  // namespace quillane::plugin
