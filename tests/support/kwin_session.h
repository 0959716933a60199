#pragma once

#include <QDBusConnection>
#include <QString>

#include <string>
#include <vector>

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
#ifdef QUILLANE_KWIN_INPUT
    // Keys and clicks, as quillane_kwin_input takes them ("key", 108, "click", 10, 20).
    void input(const std::vector<std::string>& actions) const;
#endif
    // Runs the KWin script (JavaScript, KWin's scripting API) to its end.
    void script(const std::string& code) const;
    // KWin's log so far.
    std::string log() const;
    pid_t kwinPid() const { return compositorPid(); }

private:
    // The screenshots' connection to the session's bus: a program started for each one would
    // cost seconds under emulation.
    QString busName_;
    QDBusConnection bus_;
};

}  // namespace quillane::test
