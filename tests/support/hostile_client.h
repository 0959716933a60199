#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/compositor.h"
#include "support/wayland_session.h"

namespace quillane::test {

// The output the application filters, as the test's desktop gives it to the hostile client.
struct FilteredOutput {
    // The plug-in's name of it, and its size in device pixels.
    std::string name;
    std::pair<int, int> pixels;
    // The application's constant block there.
    UniformBytes uniforms;
    // Switches the application's filter on or off and waits until it says so.
    std::function<void(bool on)> switchApplication;
    // Whether the output comes to show the application's filter of the page (true) or the page
    // as it is (false).
    std::function<testing::AssertionResult(bool filtered)> shows;
};

// Everything a program of the session might try against the plug-in at `service`, `path`, with
// the application's filter on over `output`: files that are no memory file or of a size that
// no pass has, files shrunk while the plug-in reads them and after it has, a dot pattern of its
// own for the application's settings, passes beyond the limits, and clients that leave without
// a word. The compositor must live through all of it and show, whenever the application says
// the filter is on, the application's filter and nothing else.
void tryToBreak(const WaylandSession& session, const char* service, const char* path, const FilteredOutput& output);

}  // namespace quillane::test
