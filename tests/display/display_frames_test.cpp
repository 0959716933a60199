/*
 * Follows captured frames from the stream through the filter to the layer and compares what is
 * presented with the offline renderer's output, byte for byte. A complete frame is drawn and kept
 * as the last frame, and a settings change draws that kept frame again. The count of drawn frames
 * is up to date as soon as a frame has been delivered, but the GPU presents later, so tests wait
 * for the present count before they read the picture. Most tests share one running filter, made in
 * SetUp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "display/display_filter.h"
#include "support/images.h"
#include "support/sim_fixture.h"
#include "support/textures.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;

class DisplayFrames : public test::SimDesktopTest {
protected:
    // One started filter on a 40 × 30 point screen at scale 1.5: 60 × 45 pixels.
    void SetUp() override {
        screen = desktop.addScreen(1, {0, 0, 40, 30}, 1.5);
        // Matches the default weights of offline(). A screen without this flag is drawn with the
        // sRGB weights and has to be compared with those.
        screen.p3 = true;
        filter = startFilters({screen}, settings).front();
        layer = layerOf(*filter);
    }

    // What the offline renderer makes of the same pixels with the display's scale and weights.
    std::vector<std::uint8_t> offline(const test::Pixels& source, const FilterSettings& with, float pointSize = 1.5f,
                                      const Weights& weights = BrightnessWeights::displayP3) {
        return test::renderOffline(*renderer, source, with, pointSize, weights).bytes;
    }

    // Presenting happens on the GPU's time, so this polls. It accepts a higher count too, and
    // lastPresented() is then the newest picture, not necessarily the one counted.
    bool presented(int count) { return test::eventually([&] { return layer->presentCount() >= count; }); }

    FilterSettings settings{Glasses::red, false, 0.5f, 0.1f};
    sim::SimScreen screen;
    std::shared_ptr<DisplayFilter> filter;
    std::shared_ptr<sim::SimLayer> layer;
    const test::Pixels page = test::randomPixels(60, 45, 21);
};

TEST_F(DisplayFrames, ACompleteFrameIsDrawnAsTheOfflineRendererDrawsIt) {
    desktop.capture->deliver(1, FrameStatus::complete, page.bytes);
    EXPECT_EQ(filter->framesDrawn(), 1);
    ASSERT_TRUE(presented(1));
    EXPECT_EQ(layer->lastPresented(), offline(page, settings));
}

TEST_F(DisplayFrames, AnSrgbScreenIsDrawnWithSrgbWeightsAtItsScale) {
    const auto srgb = startFilters({desktop.addScreen(2, {0, 0, 24, 20}, 2)}, settings).front();
    const test::Pixels small = test::randomPixels(48, 40, 5);
    desktop.capture->deliver(2, FrameStatus::complete, small.bytes);
    EXPECT_EQ(srgb->framesDrawn(), 1);
    ASSERT_TRUE(test::eventually([&] { return layerOf(*srgb)->presentCount() == 1; }));
    EXPECT_EQ(layerOf(*srgb)->lastPresented(), offline(small, settings, 2.0f, BrightnessWeights::sRGB));
    // Shows that the two sets of weights give different pictures for these pixels. Without that,
    // the comparison above would also pass with the wrong weights.
    EXPECT_NE(offline(small, settings, 2.0f, BrightnessWeights::sRGB), offline(small, settings, 2.0f));
}

TEST_F(DisplayFrames, OnlyCompleteScreenFramesCount) {
    for (auto status : {FrameStatus::idle, FrameStatus::blank, FrameStatus::suspended, FrameStatus::started,
                        FrameStatus::stopped}) {
        desktop.capture->deliver(1, status, page.bytes);
    }
    // Builds a complete frame of the right size and then spoils one thing about it, so each
    // rejection below has a single cause.
    auto odd = [&](auto change) {
        auto buffer = std::make_shared<sim::SimSampleBuffer>(FrameStatus::complete, std::make_shared<sim::SimSurface>(60, 45));
        change(*buffer);
        return buffer;
    };
    desktop.capture->deliverBuffer(1, odd([](auto& b) { b.valid = false; }));
    desktop.capture->deliverBuffer(1, odd([](auto& b) { b.attachments.reset(); }));
    desktop.capture->deliverBuffer(1, odd([](auto& b) { b.attachments->clear(); }));
    desktop.capture->deliverBuffer(1, odd([](auto& b) { b.attachments->front().clear(); }));
    // The status has to be a number. Text in its place makes the frame count as one without a
    // status.
    desktop.capture->deliverBuffer(1, odd([](auto& b) { b.attachments->front()[frameInfoStatus] = std::string("0"); }));
    // The buffer itself is intact here. Only the output type it arrives under rules it out.
    desktop.capture->deliverBuffer(1, odd([](auto&) {}), StreamOutputType::audio);
    EXPECT_EQ(filter->framesDrawn(), 0);
    // Rejected frames are dropped before a drawable is requested, so they don't use up the layer's
    // limited supply.
    EXPECT_EQ(layer->drawablesRequested(), 0);
    // A complete frame without pixels cannot be drawn and is not counted.
    desktop.capture->deliverBuffer(1, odd([](auto& b) { b.image.reset(); }));
    EXPECT_EQ(filter->framesDrawn(), 0);
}

TEST_F(DisplayFrames, ASettingsChangeRedrawsTheLastFrameAtOnce) {
    desktop.capture->deliver(1, FrameStatus::complete, page.bytes);
    // The idle frame carries other pixels on purpose. If it replaced the kept frame, the redraw
    // below would show them and not the page.
    desktop.capture->deliver(1, FrameStatus::idle, test::randomPixels(60, 45, 99).bytes);
    ASSERT_EQ(filter->framesDrawn(), 1);
    const FilterSettings green{Glasses::green, true};
    // Draws without a new frame from the capture: on a still screen none may come, and the old
    // settings would stay visible.
    filter->update(green);
    EXPECT_EQ(filter->framesDrawn(), 2);
    ASSERT_TRUE(presented(2));
    EXPECT_EQ(layer->lastPresented(), offline(page, green));
}

TEST_F(DisplayFrames, SettingsBeforeTheFirstFrameAreOnlyStored) {
    const FilterSettings blue{Glasses::blue, false, 0.7f, 0.0f};
    // There is no kept frame to draw yet, so the count stays at 0 and the settings first take
    // effect with the frame that follows.
    filter->update(blue);
    EXPECT_EQ(filter->framesDrawn(), 0);
    desktop.capture->deliver(1, FrameStatus::complete, page.bytes);
    EXPECT_EQ(filter->framesDrawn(), 1);
    ASSERT_TRUE(presented(1));
    EXPECT_EQ(layer->lastPresented(), offline(page, blue));
}

TEST_F(DisplayFrames, AFrameWithoutADrawableIsSkippedButRedrawnLater) {
    // With no drawable to be had, the frame isn't counted, but it is still kept as the last frame.
    layer->setMaximumDrawableCount(0);
    desktop.capture->deliver(1, FrameStatus::complete, page.bytes);
    EXPECT_EQ(filter->framesDrawn(), 0);
    layer->setMaximumDrawableCount(3);
    // These are the settings already in use. An update must redraw even when nothing in them
    // differs, or the skipped frame would stay off the screen.
    filter->update(settings);
    EXPECT_EQ(filter->framesDrawn(), 1);
    ASSERT_TRUE(presented(1));
    EXPECT_EQ(layer->lastPresented(), offline(page, settings));
}

// Frames that say what changed are drawn only there, into drawables that come round again:
// each drawable is drawn again where the frames changed since it last was, so every frame, and
// a settings change, is presented as the whole frame filtered.
TEST_F(DisplayFrames, FramesThatSayWhatChangedArePresentedWhole) {
    // With two textures in turn, each one misses the frame drawn into the other. The third frame
    // goes into the texture of the first, so it must be redrawn at {5, 5, 10, 8} from the second
    // frame as well as at its own {40, 30, 20, 15}.
    layer->reuseTextures(2);
    test::Pixels picture = page;
    int presents = 0;
    const auto show = [&](PixelRect changed, std::uint8_t shade, const FilterSettings& with) {
        for (int y = changed.y; y < changed.y + changed.height; ++y) {
            std::fill_n(picture.at(changed.x, y), changed.width * 4, shade);
        }
        // Each frame gets a surface of its own, because the filter or the GPU may still be using
        // the one before.
        auto surface = std::make_shared<sim::SimSurface>(60, 45);
        std::ranges::copy(picture.bytes, surface->baseAddress());
        auto buffer = std::make_shared<sim::SimSampleBuffer>(FrameStatus::complete, surface);
        buffer->attachments->front()[frameInfoDirtyRects] = std::vector<PixelRect>{changed};
        desktop.capture->deliverBuffer(1, buffer);
        // Waiting here for each frame keeps the frames apart, so the last picture presented is the
        // one just delivered.
        EXPECT_TRUE(presented(++presents));
        EXPECT_EQ(layer->lastPresented(), offline(picture, with)) << "after frame " << presents;
    };
    show({0, 0, 60, 45}, 0x80, settings);
    // The rectangles include the first pixel, the last pixel and one that ends exactly at the
    // lower right corner: 40 + 20 = 60 and 30 + 15 = 45. The largest shade is 59 × 4 = 236, which
    // still fits in a byte.
    for (const PixelRect changed : {PixelRect{5, 5, 10, 8}, PixelRect{40, 30, 20, 15}, PixelRect{0, 0, 1, 1},
                                    PixelRect{30, 10, 12, 12}, PixelRect{59, 44, 1, 1}}) {
        show(changed, std::uint8_t(changed.x * 4), settings);
    }
    const FilterSettings green{Glasses::green, true};
    filter->update(green);
    EXPECT_TRUE(presented(++presents));
    EXPECT_EQ(layer->lastPresented(), offline(picture, green));
    // New settings make every pixel out of date, not just the changed ones. The drawable used here
    // may still hold the picture in the old settings, so redrawing only these 7 × 3 pixels would
    // leave the rest in the old colours.
    show({20, 20, 7, 3}, 0x10, green);
    show({1, 40, 50, 2}, 0xf0, green);
}

TEST_F(DisplayFrames, StopForgetsTheLastFrameButDrawsFramesThatStillCome) {
    desktop.capture->setStopLatency(50ms);
    desktop.capture->deliver(1, FrameStatus::complete, page.bytes);
    filter->stop();
    // The kept frame is gone after stop(), so the new settings have nothing to redraw and the
    // count stays at 1.
    filter->update({Glasses::green, false});
    EXPECT_EQ(filter->framesDrawn(), 1);
    // The capture has not ended yet: its frames are drawn as usual.
    desktop.capture->deliver(1, FrameStatus::complete, page.bytes);
    EXPECT_EQ(filter->framesDrawn(), 2);
    EXPECT_TRUE(desktop.loop->runFor(50ms));
    desktop.capture->deliver(1, FrameStatus::complete, page.bytes);
    EXPECT_EQ(filter->framesDrawn(), 2);
}

TEST_F(DisplayFrames, TheFramesSurfaceLivesUntilTheGpuIsDone) {
    std::promise<int> inUseWhilePresenting;
    std::atomic<bool> first = true;
    layer->setPresentHook([&](const gpu::Texture&) {
        // Frame B is presented through this hook too. Without the flag it would deliver yet
        // another frame and set the promise a second time, which throws.
        if (!first.exchange(false)) return;
        // The GPU has drawn frame A but not finished with it. Frame B replaces A as the last
        // frame, so only the render's completion still holds A.
        desktop.capture->deliver(1, FrameStatus::complete, page.bytes);
        // Called for its effect and not its value: once the count can be read, frame B has been
        // handled and has taken A's place.
        filter->framesDrawn();
        inUseWhilePresenting.set_value(desktop.capture->surfacesInUse());
    });
    desktop.capture->deliver(1, FrameStatus::complete, page.bytes);
    auto inUse = inUseWhilePresenting.get_future();
    ASSERT_EQ(inUse.wait_for(10s), std::future_status::ready);
    // Two surfaces are held: A by the render in progress and B as the last frame. When A's render
    // completes, only B is left.
    EXPECT_EQ(inUse.get(), 2);
    EXPECT_TRUE(test::eventually([&] { return desktop.capture->surfacesInUse() == 1; }));
    EXPECT_EQ(filter->framesDrawn(), 2);
    ASSERT_TRUE(presented(2));
    // The hook refers to local variables, while the layer belongs to the fixture and outlives
    // them. It is removed only after B's present, which still uses it.
    layer->setPresentHook(nullptr);
}

// A separate fixture, because DisplayFrames starts a drawing filter in SetUp and here countOnly is
// set before the start.
class CountOnlyFrames : public test::SimDesktopTest {};

TEST_F(CountOnlyFrames, CountCompleteFramesAndNeverDraw) {
    auto screen = desktop.addScreen(1, {0, 0, 40, 30}, 1);
    auto filter = DisplayFilter::make(screen, renderer, {});
    filter->countOnly = true;
    filter->show();
    auto overlays = run(DisplayFilter::findOverlays({filter})).value();
    ASSERT_TRUE(run(filter->start(overlays.content, overlays.windows)));
    // Frames 0, 2 and 4 are complete and 1 and 3 are idle, which gives the count of 3. The update
    // that follows adds nothing, as no frame is kept to redraw.
    for (int i = 0; i < 5; ++i) desktop.capture->deliver(1, i % 2 ? FrameStatus::idle : FrameStatus::complete);
    filter->update({Glasses::blue, true});
    EXPECT_EQ(filter->framesDrawn(), 3);
    EXPECT_EQ(layerOf(*filter)->drawablesRequested(), 0);
    EXPECT_EQ(desktop.capture->surfacesInUse(), 0);
}

}  // namespace
}  // namespace quillane
