/*
 * Checks how filter settings become the values the shader program receives, how a renderer is
 * built or refused, and what its draws leave in a texture. The uniforms tests are plain
 * calculations without a device, while the drawing tests share a fixture that gives each test its
 * own CPU device and renderer. Expected pictures come from a reference render or from the program
 * run on single pixels, fed with the same Renderer::uniforms values as the draw, so a wrong
 * uniform shows in the uniforms tests, not in the drawing ones. Draws that don't wait are followed
 * through promises, which also place the reads of the target after the work.
 */
#include "filter/renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "platform/cpu/cpu_device.h"
#include "support/images.h"
#include "support/textures.h"

namespace quillane {
namespace {

using program::Uniforms;

// A std::array compares as a whole with a single bool, so one EXPECT_EQ covers all four lanes.
std::array<float, 4> lanes(metal::float4 v) { return {v.x, v.y, v.z, v.w}; }

TEST(RendererUniforms, FillsEveryFieldFromTheSettings) {
    struct Case {
        Glasses glasses;
        std::array<float, 4> pass, solver, free;
        float equalBrightness;
    };
    // Green is the odd row: without Stronger Privacy its solver and free masks are both red and
    // equalBrightness is 0, which selects the classic colours. Red and blue solve with green and
    // leave the third channel free.
    const Case cases[] = {
        {Glasses::red, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 1},
        {Glasses::green, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, 0},
        {Glasses::blue, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glasses.rawValue());
        const Uniforms u = Renderer::uniforms({c.glasses, true, 0.5f, 0.1f}, 2.0f, BrightnessWeights::displayP3);
        EXPECT_EQ(lanes(u.textColor), c.glasses.textColor());
        EXPECT_EQ(lanes(u.dotColor), c.glasses.dotColor());
        EXPECT_EQ(lanes(u.weights), (std::array<float, 4>{0.229f, 0.6917f, 0.0793f, 0.0f}));
        EXPECT_EQ(lanes(u.passMask), c.pass);
        EXPECT_EQ(lanes(u.solverMask), c.solver);
        EXPECT_EQ(lanes(u.freeMask), c.free);
        EXPECT_EQ(u.equalBrightness, c.equalBrightness);
        EXPECT_EQ(u.pointSize, 2.0f);
        EXPECT_EQ(u.invert, 1.0f);
        EXPECT_EQ(u.whiteShare, 0.45f);
        // The leak puts a floor under the text level, but 0.5 is about 0.214 in linear light,
        // above the leak of 0.1, so it arrives unchanged.
        EXPECT_EQ(u.textLevel, 0.5f);
        EXPECT_EQ(u.lensLeak, 0.1f);
        EXPECT_EQ(u.strongerPrivacy, 0.0f);
        EXPECT_EQ(u.pad1, 0.0f);
    }
    // The cases above all invert, so the 0 side of the flag needs a call of its own.
    EXPECT_EQ(Renderer::uniforms({Glasses::red, false}, 1, BrightnessWeights::sRGB).invert, 0.0f);
}

// Stronger Privacy solves every glasses' picture: green's with red as the solver and blue free.
TEST(RendererUniforms, StrongerPrivacySolvesEveryGlasses) {
    struct Case {
        Glasses glasses;
        std::array<float, 4> pass, solver, free;
    };
    const Case cases[] = {
        {Glasses::red, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {Glasses::green, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},
        {Glasses::blue, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glasses.rawValue());
        const Uniforms u = Renderer::uniforms({c.glasses, false, 0.13f, 0.0f, true}, 2, BrightnessWeights::sRGB);
        EXPECT_EQ(u.strongerPrivacy, 1.0f);
        // This holds for green too, which sends 0 here as soon as Stronger Privacy is off.
        EXPECT_EQ(u.equalBrightness, 1.0f);
        EXPECT_EQ(lanes(u.passMask), c.pass);
        EXPECT_EQ(lanes(u.solverMask), c.solver);
        EXPECT_EQ(lanes(u.freeMask), c.free);
        EXPECT_EQ(Renderer::uniforms({c.glasses, false}, 2, BrightnessWeights::sRGB).strongerPrivacy, 0.0f);
    }
}

TEST(RendererUniforms, PointSizeIsAtLeastOne) {
    // NaN compares false with every number, so a maximum written with its operands the wrong way
    // round would let it through. It has to become 1, like zero and negative sizes. From 1 upwards
    // the size passes unrounded, as 1.5 shows.
    const std::pair<float, float> cases[] = {
        {0.0f, 1.0f}, {0.5f, 1.0f}, {-3.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {1.0f, 1.0f}, {1.5f, 1.5f}, {2.0f, 2.0f},
    };
    for (auto [given, sent] : cases) {
        EXPECT_EQ(Renderer::uniforms({}, given, BrightnessWeights::sRGB).pointSize, sent) << given;
    }
}

// The leak is held to 0…0.25, with NaN sent as 0, and the text level is then raised to at least
// the sRGB encoding of that clamped leak. A leak of 0.3 becomes 0.25, whose encoding is 1.055 *
// 0.25^(1/2.4) - 0.055, about 0.5371: that replaces a text level of 0.13 but leaves 0.7 alone.
TEST(RendererUniforms, LensLeakIsClampedAndFloorsTheTextLevel) {
    struct Case { float textLevel, leak, sentLeak, sentLevel; };
    const Case cases[] = {
        {0.13f, -0.1f, 0.0f, 0.13f},
        {0.0f, -0.1f, 0.0f, 0.0f},
        {0.13f, 0.01f, 0.01f, 0.13f},
        {0.13f, 0.1f, 0.1f, 0.3492f},
        {0.13f, 0.25f, 0.25f, 0.5371f},
        {0.13f, 0.3f, 0.25f, 0.5371f},
        {0.7f, 0.3f, 0.25f, 0.7f},
        {0.13f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.13f},
    };
    for (const Case& c : cases) {
        const Uniforms u = Renderer::uniforms({Glasses::red, false, c.textLevel, c.leak}, 2, BrightnessWeights::sRGB);
        EXPECT_EQ(u.lensLeak, c.sentLeak) << c.leak;
        EXPECT_NEAR(u.textLevel, c.sentLevel, 0.0001f) << c.leak;
        // The same floor seen in linear light: the text must be at least as bright as the light
        // that leaks. The factor leaves room for rounding on the way through encoded and back
        // through light.
        EXPECT_GE(Renderer::light(u.textLevel), u.lensLeak * 0.9999f);
    }
    // Explains the row with leak 0.01: its floor of about 0.0999 lies below 0.13, so the text
    // level stays.
    EXPECT_NEAR(Renderer::encoded(0.01f), 0.0999f, 0.0001f);
}

TEST(Renderer, SrgbHelpers) {
    EXPECT_NEAR(Renderer::encoded(0.0031308f), 0.04045f, 0.00001f);
    // At the threshold itself the straight segment of the curve applies, so the result equals the
    // product exactly. The next line checks the same for the way back, where 0.04045 is still on
    // the straight part.
    EXPECT_EQ(Renderer::encoded(0.0031308f), 12.92f * 0.0031308f);
    EXPECT_EQ(Renderer::light(0.04045f), 0.04045f / 12.92f);
    EXPECT_EQ(Renderer::encoded(0.0f), 0.0f);
    EXPECT_EQ(Renderer::light(0.0f), 0.0f);
    EXPECT_EQ(Renderer::light(1.0f), 1.0f);
    EXPECT_NEAR(Renderer::encoded(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(Renderer::encoded(0.5f), 0.73536f, 0.00001f);
    // The step is 1/16, which a float holds exactly, so the sum reaches 1.0 without drift and both
    // ends of the range are among the 17 values.
    for (float x = 0.0f; x <= 1.0f; x += 0.0625f) EXPECT_NEAR(Renderer::light(Renderer::encoded(x)), x, 1e-5f);
}

TEST(RendererMake, FailsWithoutDeviceOrQueue) {
    const Error noMetal{"Quillane", 1, "This Mac has no Metal graphics device."};
    // A null device passed in gives the same error as a system that has none.
    EXPECT_EQ(Renderer::make(nullptr).error(), noMetal);
    auto device = std::make_shared<cpu::CpuDevice>();
    // A device that exists but hands out no command queue is reported as no device at all.
    device->faults().noCommandQueue = true;
    EXPECT_EQ(Renderer::make(device).error(), noMetal);
    // The switch reaches beyond this test's own objects, so it is set back before the results are
    // checked: the last line here and later tests need a system device again.
    cpu::setSystemHasDevice(false);
    const auto none = Renderer::make();
    cpu::setSystemHasDevice(true);
    EXPECT_EQ(none.error(), noMetal);
    EXPECT_TRUE(Renderer::make().has_value());
}

TEST(RendererMake, PassesTheDevicesOwnErrorsOn) {
    const Error compileError{"MTLLibraryErrorDomain", 3, "program_source:1:1: error"};
    const Error pipelineError{"CompilerError", 2, "bad pipeline"};
    // Each optional, when set, makes one step of the renderer's setup fail with that error. While
    // it is empty the call goes on to CpuDevice, so the steps before the chosen one really
    // succeed.
    struct FailingDevice : cpu::CpuDevice {
        std::optional<Error> compile, pipeline;
        std::expected<std::shared_ptr<gpu::Library>, Error> newLibraryWithSource(std::string_view s) override {
            if (compile) return std::unexpected(*compile);
            return CpuDevice::newLibraryWithSource(s);
        }
        std::expected<std::shared_ptr<gpu::RenderPipelineState>, Error> newRenderPipelineState(
            const gpu::RenderPipelineDescriptor& d) override {
            if (pipeline) return std::unexpected(*pipeline);
            return CpuDevice::newRenderPipelineState(d);
        }
    };
    auto device = std::make_shared<FailingDevice>();
    device->compile = compileError;
    EXPECT_EQ(Renderer::make(device).error(), compileError);
    // With this error still set, make would return it again and the pipeline step would go
    // untested.
    device->compile.reset();
    device->pipeline = pipelineError;
    EXPECT_EQ(Renderer::make(device).error(), pipelineError);
}

// GoogleTest builds a new fixture object for each test, so faults that one test sets on its device
// are gone in the next.
class RendererDraw : public testing::Test {
protected:
    // Must stay declared before the renderer: members are initialised in order of declaration, and
    // the renderer is made from this device.
    std::shared_ptr<cpu::CpuDevice> device = std::make_shared<cpu::CpuDevice>();
    std::shared_ptr<Renderer> renderer = Renderer::make(device).value();

    std::shared_ptr<gpu::Texture> texture(const test::Pixels& pixels) { return test::makeTexture(*device, pixels); }
    static test::Pixels read(const gpu::Texture& t) { return test::readTexture(t); }
};

TEST_F(RendererDraw, WaitingRenderLeavesTheFilteredImageInTheTarget) {
    struct Case { int sw, sh, tw, th; FilterSettings settings; float pointSize; };
    // Two draws at the source's own size, one enlarged and one reduced. The leak of 0.3 is beyond
    // the limit, and since the expected picture is built from Renderer::uniforms too, both sides
    // use 0.25.
    const Case cases[] = {
        {37, 23, 37, 23, {Glasses::red, false, 0.13f, 0.1f}, 2.0f},
        {37, 23, 37, 23, {Glasses::green, true}, 1.0f},
        {7, 5, 61, 43, {Glasses::blue, false, 0.5f, 0.3f}, 1.5f},
        {64, 48, 16, 12, {Glasses::red, true, 0.7f, 0.0f}, 3.0f},
    };
    for (const Case& c : cases) {
        const test::Pixels source = test::randomPixels(c.sw, c.sh, unsigned(c.tw));
        // The target starts as unrelated noise, so a draw that did nothing, or returned before it
        // was finished, would not match.
        auto target = texture(test::randomPixels(c.tw, c.th, 9));
        renderer->render(texture(source), target, c.settings, c.pointSize, BrightnessWeights::sRGB, nullptr, true,
                         nullptr);
        const auto expected =
            test::referenceRender(source, c.tw, c.th, Renderer::uniforms(c.settings, c.pointSize, BrightnessWeights::sRGB));
        EXPECT_TRUE(test::withinOneStep(read(*target), expected)) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
    }
}

TEST_F(RendererDraw, SameSizeTargetSamplesEachSourcePixelAtItsCentre) {
    // Grey levels far from the thresholds pass through classic mode as blends; a shifted sample
    // would mix neighbours of very different greys and change them.
    test::Pixels source = test::randomPixels(16, 16, 3);
    auto target = texture(source);
    renderer->render(texture(source), target, {Glasses::green, false}, 1, BrightnessWeights::sRGB, nullptr, true, nullptr);
    const Uniforms u = Renderer::uniforms({Glasses::green, false}, 1, BrightnessWeights::sRGB);
    const test::Pixels out = read(*target);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The two pointers choose the vector's range constructor, which copies the four bytes
            // of this one pixel.
            const test::Pixels one{1, 1, {source.at(x, y), source.at(x, y) + 4}};
            const metal::texture2d<float> screen(one.bytes.data(), 1, 1, 4);
            // In a texture of a single pixel, sampling at the centre can return nothing but that
            // pixel, so the expected colour is free of any neighbour's influence.
            program::VertexOut in;
            // The position stays that of the pixel in the full target, half a pixel in from its
            // corner, while uv points into the one-pixel texture.
            in.position = {x + 0.5f, y + 0.5f, 0, 1};
            in.uv = {0.5f, 0.5f};
            const metal::float4 c = program::fragmentMain(in, screen, u);
            // Channel 1 is green in BGRA order, the channel that green glasses pass.
            EXPECT_NEAR(out.at(x, y)[1], std::nearbyint(c.y * 255), 1) << x << "," << y;
        }
    }
}

TEST_F(RendererDraw, CompletionRunsOnceOnAnotherThreadAfterPresenting) {
    // The count is atomic because present may run on another thread than the one that reads it.
    struct Drawable : gpu::Drawable {
        std::shared_ptr<gpu::Texture> target;
        std::atomic<int> presents{0};
        std::shared_ptr<gpu::Texture> texture() override { return target; }
        void present() override { ++presents; }
    };
    const test::Pixels source = test::randomPixels(20, 10, 1);
    auto drawable = std::make_shared<Drawable>();
    drawable->target = texture(test::Pixels{20, 10, std::vector<std::uint8_t>(800)});
    std::atomic<int> calls{0};
    std::promise<std::thread::id> completedOn;
    std::promise<void> later;
    renderer->render(texture(source), drawable->target, {}, 2, BrightnessWeights::sRGB, drawable, false, [&] {
        // Setting a promise twice throws, so a repeated completion is just counted here and shows
        // up in the last check.
        if (++calls == 1) completedOn.set_value(std::this_thread::get_id());
    });
    auto completion = completedOn.get_future();
    // Waits for the completion, so the reads of the present count and of the target below come
    // after it.
    EXPECT_NE(completion.get(), std::this_thread::get_id());
    EXPECT_EQ(drawable->presents.load(), 1);
    const auto expected = test::referenceRender(source, 20, 10, Renderer::uniforms({}, 2, BrightnessWeights::sRGB));
    EXPECT_TRUE(test::withinOneStep(read(*drawable->target), expected));
    // Completions run in order: once a later one has run, a second call of the first would have.
    renderer->render(texture(source), texture(source), {}, 2, BrightnessWeights::sRGB, nullptr, false,
                     [&] { later.set_value(); });
    later.get_future().wait();
    EXPECT_EQ(calls.load(), 1);
}

// The live path's draw of what changed: only the region is drawn, the drawable is presented as
// changed only where the frame changed, and the work does not wait.
TEST_F(RendererDraw, ARegionIsDrawnAndTheDrawablePresentedAsChangedOnlyWhereTheFrameChanged) {
    // The plain present reports the whole 20 by 10 frame, so a renderer that called the wrong
    // overload would fail the comparison with the changed region.
    struct Drawable : gpu::Drawable {
        std::shared_ptr<gpu::Texture> target;
        std::promise<PixelRegion> presented;
        std::shared_ptr<gpu::Texture> texture() override { return target; }
        void present() override { presented.set_value(PixelRegion({0, 0, 20, 10})); }
        void present(const PixelRegion& changed) override { presented.set_value(changed); }
    };
    const test::Pixels source = test::randomPixels(20, 10, 3);
    auto drawable = std::make_shared<Drawable>();
    drawable->target = texture(test::Pixels{20, 10, std::vector<std::uint8_t>(800, 7)});
    // Two separate rectangles, columns 2 to 6 of rows 1 to 4 and columns 12 to 19 of rows 6 to 9.
    // A draw of their bounding box would overwrite the untouched pixels between them.
    PixelRegion region({2, 1, 5, 4});
    region.add({12, 6, 8, 4});
    // Lies inside the first rectangle and is smaller than the drawn region, so mixing up the two
    // arguments would be noticed.
    const PixelRegion changed({3, 2, 2, 2});
    auto presented = drawable->presented.get_future();
    EXPECT_TRUE(renderer->render(texture(source), drawable->target, {}, 2, BrightnessWeights::sRGB, region, drawable,
                                 changed, nullptr));
    EXPECT_EQ(presented.get(), changed);
    const auto whole = test::referenceRender(source, 20, 10, Renderer::uniforms({}, 2, BrightnessWeights::sRGB));
    const test::Pixels out = read(*drawable->target);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Intersecting a one-pixel region tells whether the pixel was to be drawn. If nothing
            // is left it must still hold exactly 7; otherwise it may differ by one step from the
            // whole picture's pixel.
            PixelRegion pixel({x, y, 1, 1});
            pixel.intersect(region);
            for (int channel = 0; channel < 4; ++channel) {
                EXPECT_NEAR(out.at(x, y)[channel], pixel.empty() ? 7 : whole.at(x, y)[channel], pixel.empty() ? 0 : 1)
                    << x << "," << y;
            }
        }
    }
}

TEST_F(RendererDraw, WorkThatCannotBeSetUpCompletesAtOnceAndDrawsNothing) {
    for (auto fault : {&cpu::Faults::noCommandBuffer, &cpu::Faults::noEncoder}) {
        // Both faults are cleared first so that each round tests one alone.
        device->faults().noCommandBuffer = false;
        device->faults().noEncoder = false;
        (device->faults().*fault) = true;
        const test::Pixels before = test::randomPixels(8, 8, 5);
        auto target = texture(before);
        // A plain int is enough, since the completion has to run on this thread before render
        // returns. That is the opposite of a successful draw, whose completion comes from another
        // thread.
        int calls = 0;
        std::thread::id calledOn;
        renderer->render(texture(test::randomPixels(8, 8, 6)), target, {}, 1, BrightnessWeights::sRGB, nullptr, false,
                         [&] {
                             ++calls;
                             calledOn = std::this_thread::get_id();
                         });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(calledOn, std::this_thread::get_id());
        EXPECT_EQ(read(*target).bytes, before.bytes);
    }
}

}  // namespace
}  // namespace quillane
