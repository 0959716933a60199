#pragma once

#include <QDBusConnection>
#include <QString>

#include <string>

#include "support/images.h"
#include "support/wayland_session.h"

namespace quillane::test {

// A KWin of the test's own: Wayland, headless (the virtual backend), compositing with OpenGL on
// the software rasteriser, with Quillane's effect where it finds effects.
class KWinSession : public WaylandSession {
public:
    // `outputs` outputs of `width` × `height` logical pixels side by side, all at `scale`;
    // without `withEffect` KWin has no Quillane effect to load.
    KWinSession(int width, int height, int outputs = 1, double scale = 1, bool withEffect = true);
    ~KWinSession();
    // What the output shows after every effect, through KWin's screenshot service: opaque,
    // in device pixels.
    Pixels screenshot(const std::string& output) const;
    // KWin's log so far.
    std::string log() const;
    // Closes the windows of that title, as their close button would; through a KWin script.
    void closeWindows(const std::string& title) const;
    pid_t kwinPid() const { return compositorPid(); }

private:
    // The screenshots' connection to the session's bus: a program started for each one would
    // cost seconds under emulation.
    QString busName_;
    QDBusConnection bus_;
};

}  // namespace quillane::test
