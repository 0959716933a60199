#include "display/compositor_filter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/sim_fixture.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class CompositorFiltering : public test::SimDesktopTest {
protected:
    void SetUp() override { desktop.useCompositor(); }

    std::shared_ptr<CompositorFilter> make(const sim::SimScreen& screen, FilterSettings settings = {}) {
        return CompositorFilter::make(screen, settings);
    }

    static UniformBytes expected(const FilterSettings& settings, float pointSize, const Weights& weights) {
        const program::Uniforms block = Renderer::uniforms(settings, pointSize, weights);
        UniformBytes bytes(sizeof block);
        std::memcpy(bytes.data(), &block, sizeof block);
        return bytes;
    }

    std::shared_ptr<sim::SimPass> drawing(std::uint32_t display) const { return desktop.compositor->drawing(display); }
};

// The compositor gets, byte for byte, the block that the software GPU's draw of the same
// display gets: the settings, the display's scale as point size, its colour space's weights.
TEST_F(CompositorFiltering, TheCompositorDrawsWithTheRenderersUniforms) {
    struct Case {
        double scale;
        bool p3;
        FilterSettings settings;
    };
    const Case cases[] = {{1, false, {}},
                          {2, true, {Glasses::blue, true, 0.5f, 0.3f, false}},
                          {1.5, false, {Glasses::green, false, 0.13f, 0.0f, false}},
                          {2, false, {Glasses::red, false, 0.13f, 0.1f, true}}};
    std::uint32_t number = 1;
    for (const Case& c : cases) {
        auto& screen = desktop.addScreen(number, {0, 0, 64, 48}, c.scale);
        screen.p3 = c.p3;
        const auto filter = make(screen, c.settings);
        ASSERT_TRUE(run(filter->start()));
        ASSERT_TRUE(drawing(number));
        EXPECT_EQ(drawing(number)->uniforms,
                  expected(c.settings, float(c.scale), c.p3 ? BrightnessWeights::displayP3 : BrightnessWeights::sRGB))
            << "scale " << c.scale;
        ++number;
    }
}

TEST_F(CompositorFiltering, SettingsApplyAtOnceAndBeforeTheStartOnlyWait) {
    auto& screen = desktop.addScreen(1, {0, 0, 64, 48}, 2);
    const auto filter = make(screen);
    const FilterSettings blue{Glasses::blue, false, 0.5f, 0.0f, false};
    filter->update(blue);
    ASSERT_TRUE(run(filter->start()));
    EXPECT_EQ(drawing(1)->uniforms, expected(blue, 2, BrightnessWeights::sRGB));
    EXPECT_EQ(filter->framesDrawn(), 1) << "the compositor paints the display when its pass starts";
    const FilterSettings inverted{Glasses::blue, true, 0.5f, 0.0f, false};
    filter->update(inverted);
    EXPECT_EQ(drawing(1)->uniforms, expected(inverted, 2, BrightnessWeights::sRGB));
    EXPECT_EQ(filter->framesDrawn(), 2) << "and again with new settings";
    desktop.compositor->repaint(1);
    EXPECT_EQ(filter->framesDrawn(), 3);
}

TEST_F(CompositorFiltering, InvisibleAndCountOnlyReachTheCompositor) {
    auto& screen = desktop.addScreen(1, {0, 0, 64, 48}, 1);
    const auto filter = make(screen);
    filter->setAlphaValue(0);
    filter->countOnly = true;
    ASSERT_TRUE(run(filter->start()));
    EXPECT_EQ(drawing(1)->opacity, 0);
    EXPECT_TRUE(drawing(1)->countOnly);
}

TEST_F(CompositorFiltering, StoppingGivesTheDisplayBackAndLeavesANewerFilterAlone) {
    auto& screen = desktop.addScreen(1, {0, 0, 64, 48}, 1);
    const auto older = make(screen);
    ASSERT_TRUE(run(older->start()));
    older->stop();
    EXPECT_FALSE(drawing(1));
    const auto newer = make(screen);
    ASSERT_TRUE(run(newer->start()));
    older->stop();
    older->update(FilterSettings{Glasses::green, false, 0.13f, 0.0f, false});
    ASSERT_TRUE(drawing(1));
    EXPECT_EQ(drawing(1)->uniforms, expected({}, 1, BrightnessWeights::sRGB));
    newer->stop();
    EXPECT_FALSE(drawing(1));
}

// A filter stopped while its start was under way, or before it, never takes its display.
TEST_F(CompositorFiltering, AFilterStoppedBeforeItsStartStaysStopped) {
    auto& screen = desktop.addScreen(1, {0, 0, 64, 48}, 1);
    const auto before = make(screen);
    before->stop();
    EXPECT_TRUE(run(before->start()));
    EXPECT_FALSE(drawing(1));
    EXPECT_TRUE(desktop.compositor->passes().empty());

    desktop.compositor->setStartLatency(20ms);
    const auto during = make(screen);
    std::optional<std::expected<void, Error>> started;
    launch<void>(desktop.loop, during->start(), [&](std::expected<void, Error> r) { started = r; });
    during->stop();
    EXPECT_TRUE(desktop.loop->runUntil([&] { return started.has_value(); }));
    EXPECT_FALSE(drawing(1));
}

TEST_F(CompositorFiltering, AStartStopsAtTheFirstRefusal) {
    const auto first = make(desktop.addScreen(1, {0, 0, 64, 48}, 1));
    const auto second = make(desktop.addScreen(2, {64, 0, 64, 48}, 1));
    const auto third = make(desktop.addScreen(3, {128, 0, 64, 48}, 1));
    desktop.compositor->removeDisplay(2);
    const auto started = run(CompositorFilter::startAll({first, second, third}));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().description(), "Error Domain=Compositor Code=1 \"The compositor has no display 2.\"");
    EXPECT_TRUE(drawing(1));
    EXPECT_FALSE(drawing(3)) << "never started";
    EXPECT_EQ(run(CompositorFilter::startAll({first, third})).value(), 2u);
}

TEST_F(CompositorFiltering, ADisplayThatGoesReportsOnceAndOnlyForItsOwnFilter) {
    auto& screen = desktop.addScreen(1, {0, 0, 64, 48}, 1);
    const auto filter = make(screen);
    std::vector<std::string> reports;
    filter->onStopped = [&](const Error& error) { reports.push_back(error.description()); };
    ASSERT_TRUE(run(filter->start()));
    desktop.compositor->removeDisplay(1);
    desktop.compositor->removeDisplay(1);
    EXPECT_TRUE(desktop.loop->runFor(10ms));
    EXPECT_EQ(reports, std::vector<std::string>{"Error Domain=Compositor Code=2 \"The display 1 was disconnected.\""});
}

TEST_F(CompositorFiltering, AScreenWithoutANumberGetsNoFilter) {
    sim::SimScreen unnumbered;
    EXPECT_FALSE(make(unnumbered));
    unnumbered.description["NSScreenNumber"] = std::string("one");
    EXPECT_FALSE(make(unnumbered));
}

}  // namespace
}  // namespace quillane
