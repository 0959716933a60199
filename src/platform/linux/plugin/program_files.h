#pragma once

#include <QDBusUnixFileDescriptor>

#include "platform/compositor.h"

namespace quillane::plugin {

// The program's work that a compositor's plug-in takes from the application rather than doing
// it in its own shader, each in a file of this process's memory that only it and whom it hands
// the file to can read, sealed so that its reader may trust its size and contents. A file passes
// through the bus without a copy into the compositor. Either is an empty file for a block no
// filter has (a point size under 1, as only a client that tries the plug-in's checks sends), and
// none when there is no memory for it.

// The dot pattern over an output of `width` × `height` device pixels, for the point size and
// white share of `uniforms`: one code a pixel, row after row, its bits as the software GPU's
// pattern has them (cpu::DotPattern), stronger privacy's cases included. Empty for an empty size.
QDBusUnixFileDescriptor dotPatternFile(int width, int height, const UniformBytes& uniforms);

// The program's output for `uniforms` over brightness steps and dot cases (cpu::ShadingTable):
// a row of 4097 blue, green, red, alpha pixels for each case, 4 rows, or 16 with stronger privacy.
QDBusUnixFileDescriptor shadingTableFile(const UniformBytes& uniforms);

}  // namespace quillane::plugin
