/*
 * Compares the fast drawing path of the CPU device with the reference path, which runs the shader
 * program for each pixel, and allows a difference of one step of 255. The fixture holds one
 * renderer for each path and draws the same source with the same settings on both, while the tests
 * vary settings, sizes, scaling, regions and SIMD targets. The last two tests leave drawing aside
 * and compare the entries of ShadingTable with the program's colour functions over a dense range
 * of brightness. A change to the program's colours therefore has to be followed in the table, or
 * these tests fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>

#include <hwy/targets.h>

#include "filter/renderer.h"
#include "platform/cpu/cpu_device.h"
#include "platform/cpu/gpu_engine.h"
#include "platform/cpu/shade_rows.h"
#include "platform/cpu/shading_table.h"
#include "support/images.h"
#include "support/textures.h"

namespace quillane {
namespace {

using test::Pixels;

// The same draws on a device that runs the program per pixel and on one that takes the fast path.
class FastDraw : public testing::Test {
protected:
    // Both renderers live for the whole test, so several draws in one test go through the same two
    // devices, and state kept from an earlier draw can show in a later one.
    std::shared_ptr<Renderer> reference = Renderer::make(std::make_shared<cpu::CpuDevice>(cpu::Shading::reference)).value();
    std::shared_ptr<Renderer> fast = Renderer::make(std::make_shared<cpu::CpuDevice>()).value();

    // Draws into a new target and waits, so the pixels can be read as soon as render returns. Both
    // textures are made on the renderer's own device, because the two renderers don't share one.
    static Pixels render(const Renderer& renderer, const Pixels& source, int width, int height,
                         const FilterSettings& settings, float pointSize, const Weights& weights) {
        auto target = test::makeTexture(*renderer.device(), Pixels{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)});
        renderer.render(test::makeTexture(*renderer.device(), source), target, settings, pointSize, weights, nullptr, true,
                        nullptr);
        return test::readTexture(*target);
    }

    testing::AssertionResult sameAsReference(const Pixels& source, int width, int height, const FilterSettings& settings,
                                             float pointSize = 2.0f, const Weights& weights = BrightnessWeights::sRGB) {
        return test::withinOneStep(render(*fast, source, width, height, settings, pointSize, weights),
                                   render(*reference, source, width, height, settings, pointSize, weights));
    }
};

TEST_F(FastDraw, MatchesTheReferenceForEverySetting) {
    // One picture of noise with varying alpha and one page, both of odd sizes, so row ends and
    // translucent pixels are covered under each setting.
    const Pixels noise = test::randomTranslucentPixels(37, 29, 1);
    const Pixels page = test::pagePixels(53, 41, 2);
    for (Glasses glasses : Glasses::allCases) {
        for (bool invert : {false, true}) {
            // Text levels inside and outside 0…1, leaks inside, at and beyond the corrected range.
            for (float textLevel : {0.13f, 0.7f, -0.4f, 1.6f}) {
                for (float leak : {0.0f, 0.1f, 0.25f, 0.4f}) {
                    for (bool stronger : {false, true}) {
                        const FilterSettings settings{glasses, invert, textLevel, leak, stronger};
                        SCOPED_TRACE(testing::Message() << glasses.rawValue() << " invert " << invert << " text "
                                                        << textLevel << " leak " << leak << " stronger " << stronger);
                        EXPECT_TRUE(sameAsReference(noise, 37, 29, settings));
                        EXPECT_TRUE(sameAsReference(page, 53, 41, settings));
                    }
                }
            }
        }
    }
}

TEST_F(FastDraw, MatchesTheReferenceForEveryPointSizeWeightAndSize) {
    // Source and target have the same size here; scaling has a test of its own.
    struct Size { int width, height; };
    // One pixel, an odd size, widths that are no multiple of any vector width, heights at and
    // around the splits into bands.
    const Size sizes[] = {{1, 1}, {333, 211}, {17, 9}, {67, 35}, {5, 130}, {129, 8}, {3, 257}};
    for (Glasses glasses : Glasses::allCases) {
        for (float pointSize : {1.0f, 1.5f, 2.0f, 3.0f}) {
            for (const Weights& weights : {BrightnessWeights::sRGB, BrightnessWeights::displayP3}) {
                for (const Size& size : sizes) {
                    for (bool stronger : {false, true}) {
                        SCOPED_TRACE(testing::Message() << glasses.rawValue() << " point size " << pointSize << " P3 "
                                                        << (weights == BrightnessWeights::displayP3) << " " << size.width
                                                        << "x" << size.height << " stronger " << stronger);
                        const Pixels source = test::pagePixels(size.width, size.height, unsigned(size.height));
                        EXPECT_TRUE(sameAsReference(source, size.width, size.height,
                                                    {glasses, false, 0.13f, 0.1f, stronger}, pointSize, weights));
                    }
                }
            }
        }
    }
}

TEST_F(FastDraw, EveryBandSplitMatchesTheReference) {
    const int workers = cpu::GpuEngine::shared().workerCount();
    // Goes up row by row to 40, then in strides that grow with the number of workers. With 4
    // workers the stride is 31, giving 71, 102 and so on up to 257. A stride one short of a
    // multiple of 8 changes the remainder by 8 each time, so the bands don't keep ending at the
    // same place.
    for (int height = 1; height <= 64 * workers + 9; height += height < 40 ? 1 : 8 * workers - 1) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        EXPECT_TRUE(sameAsReference(test::randomPixels(19, height, unsigned(height)), 19, height, {Glasses::blue}));
    }
}

TEST_F(FastDraw, ScaledSourcesAreSampledAsTheProgramSamples) {
    struct Case { int sw, sh, tw, th; };
    // Enlarged, reduced, narrowed while made taller, a single pixel spread over the target, and a
    // size just one off in each direction, where sampling falls a little beside the pixel centres.
    const Case cases[] = {{7, 5, 61, 43}, {64, 48, 16, 12}, {100, 1, 3, 50}, {1, 1, 9, 9}, {40, 40, 41, 39}};
    for (const Case& c : cases) {
        for (Glasses glasses : {Glasses::red, Glasses::green}) {
            SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th << " "
                                            << glasses.rawValue());
            const Pixels source = test::randomTranslucentPixels(c.sw, c.sh, unsigned(c.tw));
            EXPECT_TRUE(sameAsReference(source, c.tw, c.th, {glasses, true, 0.5f, 0.2f}, 1.5f));
        }
    }
}

// Each SIMD target that this build compiles and this processor runs, not only the best: the
// machine that runs the program may have another.
TEST_F(FastDraw, EverySimdTargetMatchesTheReference) {
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    // With an empty list the loop below would pass without having tested anything.
    ASSERT_FALSE(targets.empty());
    const Pixels noise = test::randomTranslucentPixels(67, 23, 7);
    const FilterSettings settings[] = {
        {Glasses::green, true}, {Glasses::red, false, 0.13f, 0.1f}, {Glasses::blue, false, 0.5f, 0.0f, true},
        {Glasses::red, true, 0.13f, 0.25f, true}, {Glasses::green, false, 0.13f, 0.1f, true},
    };
    for (std::int64_t target : targets) {
        SCOPED_TRACE(hwy::TargetName(target));
        // Limits Highway's choice to this one target for the draws that follow. The setting is
        // global, so it has to be undone after the loop.
        hwy::SetSupportedTargetsForTest(target);
        // Confirms that the shading code really runs on the chosen target. Without this the loop
        // could test the same one again and again.
        EXPECT_EQ(cpu::shadingTarget(), target);
        for (const FilterSettings& s : settings) {
            // First at the source's own size, then scaled to 45 by 31, so sampling is checked on
            // each target as well. Both widths are odd and leave a partial vector at the end of a
            // row.
            EXPECT_TRUE(sameAsReference(noise, 67, 23, s));
            EXPECT_TRUE(sameAsReference(noise, 45, 31, s, 1.5f));
        }
    }
    // Zero lifts the limit, so later tests use the processor's usual targets again.
    hwy::SetSupportedTargetsForTest(0);
}

TEST_F(FastDraw, PatternsAndTablesFollowChangesOfSizeAndSettings) {
    // One target after another of other sizes, point sizes and settings, and back: nothing of
    // an earlier draw may leak into a later one.
    const Pixels big = test::pagePixels(90, 60, 5), small = test::pagePixels(60, 90, 6);
    const FilterSettings red{Glasses::red}, green{Glasses::green, true};
    EXPECT_TRUE(sameAsReference(big, 90, 60, red, 2.0f));
    EXPECT_TRUE(sameAsReference(small, 60, 90, red, 2.0f));
    EXPECT_TRUE(sameAsReference(big, 90, 60, green, 1.0f));
    EXPECT_TRUE(sameAsReference(big, 90, 60, red, 3.0f));
    // Differs from the last line but four in the weights alone, and the next line changes them
    // back, so a table kept without regard to the weights would show.
    EXPECT_TRUE(sameAsReference(big, 90, 60, red, 2.0f, BrightnessWeights::displayP3));
    EXPECT_TRUE(sameAsReference(big, 90, 60, red, 2.0f));
    // Has the default text level and leak, so it differs from the draw before it in Stronger
    // Privacy alone.
    EXPECT_TRUE(sameAsReference(big, 90, 60, {Glasses::red, false, 0.13f, 0.0f, true}, 2.0f));
    EXPECT_TRUE(sameAsReference(big, 90, 60, {Glasses::green, false, 0.13f, 0.0f, true}, 2.0f));
    EXPECT_TRUE(sameAsReference(big, 90, 60, red, 2.0f));
}

// Drawn only in part, as the live filter draws what changed: each path changes exactly the
// region's pixels, the reference those of its whole drawing, the fast path the same within one
// step of 255; the rest of the target keeps what it held.
TEST_F(FastDraw, ARegionIsDrawnAsTheWholeTargetIsThereAndNothingElse) {
    PixelRegion region;
    // A pixel, rows and columns at every edge, widths that are no multiple of any vector width,
    // rectangles that overlap, one partly outside the target.
    for (const PixelRect rect : {PixelRect{0, 0, 1, 1}, PixelRect{5, 3, 17, 9}, PixelRect{12, 8, 40, 3},
                                 PixelRect{0, 40, 67, 1}, PixelRect{66, 0, 1, 41}, PixelRect{50, 30, 40, 40}}) {
        region.add(rect);
    }
    const Pixels source = test::pagePixels(67, 41, 9);
    // Smaller than the target, so the second round draws a region of an enlarged picture, where
    // each pixel must be sampled as in a draw of the whole.
    const Pixels scaled = test::randomPixels(31, 19, 4);
    for (const Pixels* picture : {&source, &scaled}) {
        for (const FilterSettings& settings : {FilterSettings{Glasses::red, false, 0.13f, 0.1f}, FilterSettings{Glasses::green, true}}) {
            SCOPED_TRACE(testing::Message() << settings.glasses.rawValue() << " source " << picture->width);
            Pixels drawn[2], whole[2];
            for (int path = 0; path < 2; ++path) {
                const Renderer& renderer = path == 0 ? *reference : *fast;
                // A constant byte marks the target, so a pixel written outside the region stands
                // out.
                const Pixels marked{67, 41, std::vector<std::uint8_t>(67 * 41 * 4, 0x5a)};
                auto target = test::makeTexture(*renderer.device(), marked);
                // This form of render takes no wait flag, so the completion tells when the target
                // may be read.
                std::promise<void> done;
                EXPECT_TRUE(renderer.render(test::makeTexture(*renderer.device(), *picture), target, settings, 2.0f,
                                            BrightnessWeights::sRGB, region, nullptr, region,
                                            [&] { done.set_value(); }));
                done.get_future().wait();
                drawn[path] = test::readTexture(*target);
                // The same device draws the whole picture as well. A region is compared with its
                // own path's whole drawing and must match it exactly, without the one step allowed
                // between the two paths.
                whole[path] = render(renderer, *picture, 67, 41, settings, 2.0f, BrightnessWeights::sRGB);
            }
            PixelRegion inside = region;
            inside.clip({0, 0, 67, 41});
            for (int path = 0; path < 2; ++path) {
                for (int y = 0; y < 41; ++y) {
                    for (int x = 0; x < 67; ++x) {
                        PixelRegion pixel({x, y, 1, 1});
                        pixel.intersect(inside);
                        const std::uint8_t* expected = pixel.empty() ? nullptr : whole[path].at(x, y);
                        for (int channel = 0; channel < 4; ++channel) {
                            // Stops at the first wrong pixel and names the path and the place.
                            ASSERT_EQ(drawn[path].at(x, y)[channel], expected ? expected[channel] : 0x5a)
                                << "path " << path << " at " << x << ", " << y;
                        }
                    }
                }
            }
            // Index 0 is the reference and 1 the fast path. Both had equal marks, so this compares
            // whole targets, drawn parts and untouched ones alike.
            EXPECT_TRUE(test::withinOneStep(drawn[1], drawn[0]));
        }
    }
}

// Every brightness, not only those that random pictures hit: the table's step for it gives the
// program's own pixel within one step of 255.
TEST(ShadingTable, EveryBrightnessIsWithinOneStepOfTheProgram) {
    const FilterSettings settings[] = {
        {Glasses::red, false, 0.13f, 0.0f}, {Glasses::red, true, 0.0f, 0.25f}, {Glasses::blue, false, 0.5f, 0.1f},
        {Glasses::blue, false, 0.0f, 0.0f}, {Glasses::green, false}, {Glasses::green, true},
    };
    for (const FilterSettings& s : settings) {
        for (const Weights& weights : {BrightnessWeights::sRGB, BrightnessWeights::displayP3}) {
            const program::Uniforms u = Renderer::uniforms(s, 2.0f, weights);
            const cpu::ShadingTable table(u);
            // The flag is sent as a float of 0 or 1, so half way separates the two. Among these
            // settings the green ones are classic.
            const bool classic = u.equalBrightness < 0.5f;
            int worst = 0;
            // Includes the upper end, so a raw brightness of exactly 1 is tested. Dividing by a
            // power of two is exact in a float, so the values are evenly spaced without rounding.
            for (int i = 0; i <= 1 << 16; ++i) {
                const float raw = float(i) / (1 << 16);
                // The program gets the level after pageLevel, while the table is looked up by the
                // raw brightness. Whatever pageLevel does with these uniforms must therefore
                // already be in the table's entries.
                const float brightness = program::pageLevel(raw, u);
                // Rounds to the nearest entry, so a table entry stands for all raw values up to
                // half a step away from it.
                const int step = int(std::nearbyint(raw * cpu::ShadingTable::steps));
                // The case number is a set of bits: bit 0 goes to both colour functions and bit 1
                // to the equal brightness one alone. In classic mode cases that differ in bit 1
                // must therefore hold the same colours.
                for (int kase = 0; kase < cpu::ShadingTable::cases; ++kase) {
                    const metal::float4 c = classic ? program::classicColor(brightness, kase & 1, u)
                                                    : program::equalBrightnessColor(brightness, kase & 1, kase & 2, u);
                    const std::uint32_t pixel = table.at(kase, step);
                    // Listed from the lowest byte of the packed pixel upwards: blue, green, red.
                    // The top byte is not compared.
                    const int bytes[3] = {cpu::unorm8(c.z), cpu::unorm8(c.y), cpu::unorm8(c.x)};
                    // The largest difference is kept and checked once for each table, so a wrong
                    // table gives one message and not one for each brightness.
                    for (int b = 0; b < 3; ++b) worst = std::max(worst, std::abs(int((pixel >> (8 * b)) & 0xFF) - bytes[b]));
                }
            }
            EXPECT_LE(worst, 1) << s.glasses.rawValue() << " invert " << s.invert << " leak " << s.lensLeak;
        }
    }
}

// Stronger privacy's table: every brightness in each of its sixteen cases, for every glasses.
TEST(ShadingTable, StrongerPrivacyEveryCaseAndBrightnessIsWithinOneStepOfTheProgram) {
    for (Glasses glasses : Glasses::allCases) {
        for (float leak : {0.0f, 0.1f, 0.25f}) {
            for (float textLevel : {0.13f, 0.7f}) {
                for (const Weights& weights : {BrightnessWeights::sRGB, BrightnessWeights::displayP3}) {
                    const program::Uniforms u = Renderer::uniforms({glasses, false, textLevel, leak, true}, 2.0f, weights);
                    const cpu::ShadingTable table(u);
                    // Checked before the loop, which runs up to caseCount: with a smaller count
                    // the remaining cases would be skipped unnoticed.
                    ASSERT_EQ(table.caseCount(), cpu::ShadingTable::strongerCases);
                    int worst = 0;
                    for (int i = 0; i <= 1 << 14; ++i) {
                        const float raw = float(i) / (1 << 14);
                        const float brightness = program::pageLevel(raw, u);
                        const int step = int(std::nearbyint(raw * cpu::ShadingTable::steps));
                        for (int kase = 0; kase < table.caseCount(); ++kase) {
                            // The low three bits are a number from 0 to 7 and bit 3 is a separate
                            // flag, which makes sixteen cases. Case 13, for example, is 8 + 5 and
                            // calls the program with 5 and true.
                            const metal::float4 c = program::strongerColor(brightness, float(kase & 7), (kase & 8) != 0, u);
                            const std::uint32_t pixel = table.at(kase, step);
                            const int bytes[3] = {cpu::unorm8(c.z), cpu::unorm8(c.y), cpu::unorm8(c.x)};
                            for (int b = 0; b < 3; ++b)
                                worst = std::max(worst, std::abs(int((pixel >> (8 * b)) & 0xFF) - bytes[b]));
                        }
                    }
                    EXPECT_LE(worst, 1) << glasses.rawValue() << " leak " << leak << " text " << textLevel;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quillane
