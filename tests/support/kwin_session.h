#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/images.h"
#include "support/process.h"

namespace quillane::test {

// A KWin of the test's own: Wayland, headless (the virtual backend), compositing with OpenGL on
// the software rasteriser, on a session bus and in folders of its own, with Quillane's effect
// where it finds effects; and the programs the test runs in it. Everything ends with the session.
class KWinSession {
public:
    // `outputs` outputs of `width` × `height` logical pixels side by side, all at `scale`;
    // without `withEffect` KWin has no Quillane effect to load.
    KWinSession(int width, int height, int outputs = 1, double scale = 1, bool withEffect = true);
    ~KWinSession();
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;

    // What a client of this session needs: its Wayland display, bus and folders, and the extra
    // variables.
    Environment environment(Environment extra = {}) const;
    std::unique_ptr<BackgroundProcess> start(const std::string& program, const std::vector<std::string>& arguments,
                                             Environment extra = {}, bool withStandardError = false) const;
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                      Environment extra = {}) const;
    // A method call on the session's bus; its answer as gdbus writes it.
    ProcessResult call(const std::string& service, const std::string& path, const std::string& method,
                       const std::vector<std::string>& arguments = {}) const;
    // What the output shows after every effect, through KWin's screenshot service: opaque,
    // in device pixels.
    Pixels screenshot(const std::string& output) const;
    // KWin's log so far.
    std::string log() const;
    const std::string& directory() const { return dir_; }
    const std::string& busAddress() const { return busAddress_; }
    pid_t kwinPid() const { return kwin_->pid(); }

private:
    std::string dir_;
    std::string busAddress_;
    std::unique_ptr<BackgroundProcess> bus_;
    std::unique_ptr<BackgroundProcess> kwin_;
};

}  // namespace quillane::test
