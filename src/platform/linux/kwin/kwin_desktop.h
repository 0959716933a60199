#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "platform/error.h"
#include "platform/linux/desktop.h"

namespace quillane::kwin {

// KDE Plasma's Wayland session: Qt's application and event loop as a Wayland client, and KWin
// drawing the filter through Quillane's effect, which the desktop loads into KWin.
class KWinDesktop : public Desktop {
public:
    // Whether KWin answers on the session bus: then it is the compositor of a Wayland session.
    static bool isRunning();
    // Loads the effect into KWin; fails, saying how to install it, when KWin can't load it.
    // `argc` and `argv` must outlive the desktop.
    static std::expected<std::unique_ptr<KWinDesktop>, Error> start(int& argc, char** argv);
    ~KWinDesktop() override;

    // By a name on the session bus.
    bool claimSoleInstance() override;
    int run(std::function<void()> launched) override;

private:
    struct Services;
    explicit KWinDesktop(std::unique_ptr<Services> services);
    std::unique_ptr<Services> services_;
};

}  // namespace quillane::kwin
