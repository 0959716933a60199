#pragma once

#include <QIcon>

#include "platform/status_bar.h"

namespace quillane::session {

// The status item's picture drawn from the program's own eyeglasses symbol: in the desktop's
// text colour for a template, so that it follows a light or dark panel, or in its palette
// colour.
QIcon trayIcon(const StatusImage& image);

}  // namespace quillane::session
