#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "platform/error.h"
#include "platform/linux/desktop.h"

namespace quillane::x11 {

// The real desktop: Qt's application and event loop on an X11 display, with the program's
// X11 services installed as the platform.
class X11Desktop : public Desktop {
public:
    // Connects to the X11 display that DISPLAY names; fails, before Qt is started, when there
    // is none that works. `argc` and `argv` must outlive the desktop.
    static std::expected<std::unique_ptr<X11Desktop>, Error> start(int& argc, char** argv);
    ~X11Desktop() override;

    // By a selection of the display's.
    bool claimSoleInstance() override;
    int run(std::function<void()> launched) override;

private:
    struct Services;
    explicit X11Desktop(std::unique_ptr<Services> services);
    std::unique_ptr<Services> services_;
};

}  // namespace quillane::x11
