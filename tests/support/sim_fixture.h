#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "display/display_filter.h"
#include "platform/sim/sim_desktop.h"
#include "platform/task.h"
#include "support/eventually.h"

namespace quillane::test {

// A simulated desktop, a renderer on the software GPU, and ways to run tasks to their end on
// the simulated main thread.
class SimDesktopTest : public testing::Test {
protected:
    sim::SimDesktop desktop;
    std::shared_ptr<Renderer> renderer = Renderer::make().value();

    template <class T>
    std::expected<T, Error> run(Task<T> task) {
        std::optional<std::expected<T, Error>> result;
        launch<T>(desktop.loop, std::move(task), [&](std::expected<T, Error> r) { result = std::move(r); });
        EXPECT_TRUE(desktop.loop->runUntil([&] { return result.has_value(); }));
        return result ? std::move(*result) : std::unexpected(Error{"test", -1, "task did not finish"});
    }

    static std::shared_ptr<sim::SimLayer> layerOf(const DisplayFilter& filter) {
        auto window = std::static_pointer_cast<sim::SimWindow>(filter.window());
        return std::static_pointer_cast<sim::SimLayer>(window->contentView->layer);
    }

    static std::shared_ptr<sim::SimWindow> windowOf(const DisplayFilter& filter) {
        return std::static_pointer_cast<sim::SimWindow>(filter.window());
    }

    // Builds and shows a filter per screen, finds the overlays and starts every capture.
    std::vector<std::shared_ptr<DisplayFilter>> startFilters(const std::vector<sim::SimScreen>& screens,
                                                             FilterSettings settings = {}) {
        std::vector<std::shared_ptr<DisplayFilter>> filters;
        for (const auto& screen : screens) filters.push_back(DisplayFilter::make(screen, renderer, settings));
        for (const auto& filter : filters) filter->show();
        auto overlays = run(DisplayFilter::findOverlays(filters)).value();
        for (const auto& filter : filters) EXPECT_TRUE(run(filter->start(overlays.content, overlays.windows)));
        return filters;
    }
};

}  // namespace quillane::test
