#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/compositor.h"
#include "support/images.h"
#include "support/wayland_session.h"

namespace quillane::test {

// The output the application filters, as the test's desktop gives it to the hostile client.
struct FilteredOutput {
    // The plug-in's name of it, and its size in device pixels.
    std::string name;
    std::pair<int, int> pixels;
    // The application's constant block there.
    UniformBytes uniforms;
    // Runs the application's command (`quillane --on`, …) with the word, and gives its status.
    std::function<int(const std::string& word)> command;
    // The first word `quillane --status` prints: "on" or "off".
    std::function<std::string()> status;
    // What the output shows now; the page it showed before the filter, and the software GPU's
    // filter of that page for the application's settings.
    std::function<Pixels()> screenshot;
    Pixels page, filteredPage;
    // Closes the application's alert, as a user would.
    std::function<void()> closeAlert;

    // Whether the output comes to show the filtered page (or the page as it is).
    testing::AssertionResult shows(bool filtered) const;
};

// Everything a program of the session might try against the plug-in at `service`, `path`, with
// the application's filter on over `output`: files that are no memory file or of a size that
// no pass has, files shrunk while the plug-in reads them and after it has, a dot pattern of its
// own for the application's settings, passes beyond the limits, and clients that leave without
// a word. The compositor must live through all of it and show, whenever the application says
// the filter is on, the application's filter and nothing else.
void tryToBreak(const WaylandSession& session, const char* service, const char* path, const FilteredOutput& output);

}  // namespace quillane::test
