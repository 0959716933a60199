#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "filter/filter_program.h"
#include "filter/renderer.h"

namespace quillane {
namespace {

using program::Uniforms;
using program::VertexOut;

// Runs the fragment stage at a window position over a one-pixel source of the given bytes.
metal::float4 shade(float x, float y, std::array<std::uint8_t, 4> bgra, const Uniforms& uniforms) {
    const metal::texture2d<float> screen(bgra.data(), 1, 1, 4);
    VertexOut in;
    in.position = {x, y, 0.0f, 1.0f};
    in.uv = {0.5f, 0.5f};
    return program::fragmentMain(in, screen, {}, uniforms);
}

constexpr std::array<std::uint8_t, 4> black{0, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> white{255, 255, 255, 255};

std::array<std::uint8_t, 4> grey(std::uint8_t v) { return {v, v, v, 255}; }

void expectRGB(metal::float4 c, float r, float g, float b, float tolerance = 0.0f) {
    EXPECT_NEAR(c.x, r, tolerance);
    EXPECT_NEAR(c.y, g, tolerance);
    EXPECT_NEAR(c.z, b, tolerance);
    EXPECT_EQ(c.w, 1.0f);
}

TEST(FilterProgram, BuiltInTextIsTheSourceFile) {
    std::ifstream file(QUILLANE_PROGRAM_SOURCE, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    ASSERT_FALSE(text.str().empty());
    EXPECT_EQ(program::source, text.str());
}

TEST(FilterProgram, VertexStageCoversTheTargetWithOneTriangle) {
    struct Expected { float x, y, u, v; };
    const Expected expected[] = {{-1, -1, 0, 1}, {3, -1, 2, 1}, {-1, 3, 0, -1}};
    for (metal::uint i = 0; i < 3; ++i) {
        const VertexOut out = program::vertexMain(i);
        EXPECT_EQ(out.position.x, expected[i].x) << i;
        EXPECT_EQ(out.position.y, expected[i].y) << i;
        EXPECT_EQ(out.position.z, 0.0f);
        EXPECT_EQ(out.position.w, 1.0f);
        EXPECT_EQ(out.uv.x, expected[i].u) << i;
        EXPECT_EQ(out.uv.y, expected[i].v) << i;
    }
}

TEST(FilterProgram, DotRandomHashesCells) {
    struct Case { metal::uint x, y, seed, hash; float value; };
    const Case cases[] = {
        {0, 0, 0, 0x00000000u, 0.0f},        {1, 0, 0, 0x205F0435u, 0.12645f}, {0, 1, 0, 0x46507DE6u, 0.27467f},
        {2, 3, 0, 0xD0A29834u, 0.81498f},    {0, 0, 11, 0x363899F3u, 0.21180f}, {0, 0, 500, 0x67371B98u, 0.40318f},
    };
    for (const Case& c : cases) {
        const metal::uint2 cell(c.x, c.y);
        EXPECT_EQ(program::dotHash(cell, c.seed), c.hash) << c.x << "," << c.y << " seed " << c.seed;
        EXPECT_NEAR(program::dotRandom(cell, c.seed), c.value, 0.00001f);
    }
    EXPECT_EQ(program::dotRandom({0, 0}, 0), 0.0f);
}

TEST(FilterProgram, GrainIsUniformWithClumpsOfTwoAndFour) {
    const int side = 512;
    double sum = 0;
    int quads = 0, uniformQuads = 0, pairs = 0, uniformPairs = 0;
    for (metal::uint y = 0; y < side; ++y) {
        for (metal::uint x = 0; x < side; ++x) {
            const float g = program::grain({x, y}, 0);
            ASSERT_GE(g, 0.0f);
            ASSERT_LE(g, 1.0f);
            sum += g;
        }
    }
    auto sameOver = [](metal::uint x0, metal::uint y0, metal::uint size) {
        const float first = program::grain({x0, y0}, 0);
        for (metal::uint y = y0; y < y0 + size; ++y)
            for (metal::uint x = x0; x < x0 + size; ++x)
                if (program::grain({x, y}, 0) != first) return false;
        return true;
    };
    for (metal::uint y = 0; y < side; y += 4) {
        for (metal::uint x = 0; x < side; x += 4) {
            ++quads;
            if (sameOver(x, y, 4)) {
                ++uniformQuads;
                continue;
            }
            for (metal::uint dy = 0; dy < 4; dy += 2)
                for (metal::uint dx = 0; dx < 4; dx += 2) {
                    ++pairs;
                    uniformPairs += sameOver(x + dx, y + dy, 2);
                }
        }
    }
    EXPECT_NEAR(sum / (side * side), 0.5, 0.01);
    EXPECT_NEAR(double(uniformQuads) / quads, 0.2025, 0.02);
    EXPECT_NEAR(double(uniformPairs) / pairs, 0.45, 0.02);
}

TEST(FilterProgram, ClassicModeDrawsTextAndDots) {
    const Uniforms green = Renderer::uniforms({Glasses::green, false}, 1.0f, BrightnessWeights::sRGB);
    const Color text = Glasses(Glasses::green).textColor();
    // Black, and anything at or below the 0.08 threshold, is pure text.
    for (auto source : {black, grey(20)}) expectRGB(shade(5.5f, 7.5f, source, green), text[0], text[1], text[2]);
    // White, and anything at or above 0.92, is pure page: a green or a white dot.
    int whiteDots = 0;
    const int cells = 4000;
    for (int i = 0; i < cells; ++i) {
        const float x = float(i % 80) + 0.5f, y = float(i / 80) + 0.5f;
        const metal::float4 dot = shade(x, y, white, green);
        const bool isWhite = program::dotRandom({metal::uint(x), metal::uint(y)}, 0) >= 0.55f;
        if (isWhite) expectRGB(dot, 1, 1, 1);
        else expectRGB(dot, 0, 1, 0);
        const metal::float4 bright = shade(x, y, grey(235), green);
        EXPECT_EQ(bright.x, dot.x);
        EXPECT_EQ(bright.z, dot.z);
        whiteDots += isWhite;
    }
    EXPECT_NEAR(double(whiteDots) / cells, 0.45, 0.03);
    // The top-left cell is never white.
    expectRGB(shade(0.5f, 0.5f, white, green), 0, 1, 0);
    // Between the thresholds the text colour blends towards the dot.
    const metal::float4 mid = shade(0.5f, 0.5f, grey(128), green);
    EXPECT_GT(mid.y, text[1]);
    EXPECT_LT(mid.y, 1.0f);
}

TEST(FilterProgram, CellsArePointSizedInClassicMode) {
    const Uniforms scaled = Renderer::uniforms({Glasses::green, false}, 3.0f, BrightnessWeights::sRGB);
    for (metal::uint cy = 0; cy < 6; ++cy) {
        for (metal::uint cx = 0; cx < 6; ++cx) {
            const bool isWhite = program::dotRandom({cx, cy}, 0) >= 0.55f;
            for (int d = 0; d < 3; ++d) {
                const metal::float4 c = shade(cx * 3.0f + d + 0.5f, cy * 3.0f + 2.5f - d, white, scaled);
                EXPECT_EQ(c.x, isWhite ? 1.0f : 0.0f);
            }
        }
    }
}

TEST(FilterProgram, InversionSwapsPageAndText) {
    const Uniforms inverted = Renderer::uniforms({Glasses::green, true}, 1.0f, BrightnessWeights::sRGB);
    const Color text = Glasses(Glasses::green).textColor();
    expectRGB(shade(0.5f, 0.5f, black, inverted), 0, 1, 0);
    expectRGB(shade(0.5f, 0.5f, white, inverted), text[0], text[1], text[2]);
}

// A window position, at point size 1, whose two-point cell has the wanted level and free dot.
std::optional<std::pair<float, float>> findPixel(bool brightLevel, bool freeDot) {
    for (metal::uint cy = 0; cy < 64; ++cy) {
        for (metal::uint cx = 0; cx < 64; ++cx) {
            const metal::uint2 cell(cx, cy);
            if ((program::grain(cell, 0) < 0.5f) == brightLevel &&
                (program::grain(cell >> 1u, 500) <= 0.5f) == freeDot) {
                return std::pair{cx * 2.0f + 1.5f, cy * 2.0f + 0.5f};
            }
        }
    }
    return std::nullopt;
}

TEST(FilterProgram, EqualBrightnessHoldsLevelAndSolvesThePicture) {
    const Weights w = BrightnessWeights::sRGB;
    const Uniforms red = Renderer::uniforms({Glasses::red, false}, 1.0f, w);
    struct Case {
        bool bright, freeDot;
        std::array<std::uint8_t, 4> source;
        float r, g, b;   // expected output, encoded
        float level;     // naked-eye brightness, light
        float picture;   // red light through the lenses
    };
    const float textLight = Renderer::light(0.13f);
    const Case cases[] = {
        {false, false, white, 1.0f, 0.3508f, 0.0f, 0.2848f, 1.0f},
        {false, true, white, 1.0f, 0.0f, 1.0f, 0.2848f, 1.0f},
        {true, false, black, 0.13f, 1.0f, 0.0f, 0.7152f + 0.2126f * textLight, textLight},
    };
    for (const Case& c : cases) {
        const auto pixel = findPixel(c.bright, c.freeDot);
        ASSERT_TRUE(pixel);
        const metal::float4 out = shade(pixel->first, pixel->second, c.source, red);
        SCOPED_TRACE(testing::Message() << "bright " << c.bright << " free dot " << c.freeDot);
        expectRGB(out, c.r, c.g, c.b, 0.0005f);
        const float r = Renderer::light(out.x), g = Renderer::light(out.y), b = Renderer::light(out.z);
        EXPECT_NEAR(w[0] * r + w[1] * g + w[2] * b, c.level, 0.00002f);
        EXPECT_NEAR(r, c.picture, 0.00002f);
    }
    EXPECT_NEAR(0.7152f + 0.2126f * textLight, 0.7185f, 0.0001f);
}

TEST(FilterProgram, EndlessTextLevelsGiveNumbersNotNan) {
    // Text levels are not limited on the command line; the solver's clamp turns what is not
    // a number into its lower bound, as the GPU language defines clamp.
    const Uniforms huge = Renderer::uniforms({Glasses::red, false, 1e30f, 0.0f}, 1.0f, BrightnessWeights::sRGB);
    for (float x = 0.5f; x < 64; x += 1) {
        const metal::float4 c = shade(x, 0.5f, black, huge);
        EXPECT_FALSE(std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.z)) << x;
    }
}

TEST(FilterProgram, BlueGlassesSolveInGreenWithRedFree) {
    const Uniforms blue = Renderer::uniforms({Glasses::blue, false}, 1.0f, BrightnessWeights::displayP3);
    const auto pixel = findPixel(false, true);
    ASSERT_TRUE(pixel);
    // A page pixel on a free dot at the dim level: blue and red full, green off.
    expectRGB(shade(pixel->first, pixel->second, white, blue), 1.0f, 0.0f, 1.0f, 0.0005f);
}

float lane(metal::float4 c, int channel) { return channel == 0 ? c.x : channel == 1 ? c.y : c.z; }
float lane(metal::float3 c, int channel) { return channel == 0 ? c.x : channel == 1 ? c.y : c.z; }

// Stronger privacy, for every glasses, over cells of each case: through the lenses (the pass
// channel and the leaked share of the solver's) a dim picture, without a leak the page at the
// program's light and the text at the text level of it, with one both lighter by the leak; to
// the naked eye the brightness of the case alone, the same over text and page, rising with the
// case over the solver's range, from its floor; and the free channel's noise.
TEST(FilterProgram, StrongerPrivacyShowsADimPictureUnderNoiseThatTextAndPageShare) {
    for (Glasses glasses : Glasses::allCases) {
        for (const Weights& w : {BrightnessWeights::sRGB, BrightnessWeights::displayP3}) {
            for (float leak : {0.0f, 0.1f, 0.25f}) {
                const FilterSettings settings{glasses, false, 0.13f, leak, true};
                const Uniforms u = Renderer::uniforms(settings, 1.0f, w);
                const auto channels = *settings.equalBrightnessChannels();
                const int pass = glasses.passChannel();
                const float pageLight = lane(program::strongerPage, pass);
                const auto lenses = [&](metal::float4 c) {
                    return Renderer::light(lane(c, pass)) + leak * Renderer::light(lane(c, channels.solver));
                };
                const auto naked = [&](metal::float4 c) {
                    return w[0] * Renderer::light(c.x) + w[1] * Renderer::light(c.y) + w[2] * Renderer::light(c.z);
                };
                float previous = -1;
                for (metal::uint kase = 0; kase < 16; ++kase) {
                    SCOPED_TRACE(testing::Message() << glasses.rawValue() << " leak " << leak << " case " << kase);
                    const metal::float4 page = program::strongerColor(1.0f, float(kase & 7u), (kase & 8u) != 0u, u);
                    const metal::float4 text = program::strongerColor(0.0f, float(kase & 7u), (kase & 8u) != 0u, u);
                    const float textLight = pageLight * Renderer::light(u.textLevel);
                    EXPECT_NEAR(lenses(text), textLight + leak, 0.0002f);
                    EXPECT_NEAR(lenses(page), pageLight + leak, 0.0002f);
                    EXPECT_NEAR(naked(page), naked(text), 0.0002f);
                    EXPECT_NEAR(lane(page, channels.free), (kase & 8u) ? 1.0f : 0.0f, 0.00001f);
                    EXPECT_EQ(lane(text, channels.free), lane(page, channels.free));
                    const float level = naked(page) - w[channels.free] * lane(page, channels.free);
                    if ((kase & 7u) == 0) {
                        // The solver at its floor, the leak added, of its range over the page.
                        const float floor = lane(program::strongerSolverFloor, pass) + leak;
                        const float range = (w[channels.solver] - w[pass] * (leak + pageLight - textLight)) /
                                            (w[channels.solver] - w[pass] * leak);
                        EXPECT_NEAR(Renderer::light(lane(page, channels.solver)), floor * range, 0.0002f);
                    } else {
                        EXPECT_GT(level, previous);
                    }
                    if ((kase & 7u) == 7) {
                        EXPECT_NEAR(lane(text, channels.solver), 1.0f, 0.0001f);
                    }
                    previous = level;
                }
            }
        }
    }
}

// The text through the lenses at the chosen level of the page, as light, without a leak.
TEST(FilterProgram, StrongerPrivacyShowsTheTextAtItsLevelOfThePage) {
    for (const TextLevel& level : FilterSettings::textLevels) {
        const Uniforms u = Renderer::uniforms({Glasses::red, false, level.level, 0.0f, true}, 1.0f, BrightnessWeights::sRGB);
        const float page = Renderer::light(program::strongerColor(1.0f, 0.0f, true, u).x);
        const float text = Renderer::light(program::strongerColor(0.0f, 0.0f, true, u).x);
        EXPECT_NEAR(page, program::strongerPage.x, 0.0002f);
        EXPECT_NEAR(text, page * Renderer::light(level.level), 0.0002f) << level.title;
    }
}

// Cases of cells one point wide: every brightness level, dark and bright ones as often, the free
// channel on for half the cells. Dark and bright come in regions of the sizes of large type:
// cells agree with cells 4 and 16 points away far more often than by chance; the levels among
// them and the free channel vary within a few points.
TEST(FilterProgram, StrongerPrivacyNoiseHasEveryLevelInRegionsOfEverySize) {
    const int side = 512;
    int levels[8] = {}, free = 0;
    std::map<int, int> sameSide, sameFree;
    const int distances[] = {1, 4, 16};
    const auto bright = [](metal::uint kase) { return (kase & 7u) >= 4; };
    for (metal::uint y = 0; y < side; ++y) {
        for (metal::uint x = 0; x < side; ++x) {
            const metal::uint kase = program::strongerCase({x, y});
            ASSERT_LT(kase, 16u);
            ++levels[kase & 7u];
            free += (kase & 8u) != 0;
            for (int d : distances) {
                const metal::uint other = program::strongerCase({x + d, y});
                sameSide[d] += bright(kase) == bright(other);
                sameFree[d] += (kase & 8u) == (other & 8u);
            }
        }
    }
    const double cells = side * side;
    for (int level = 0; level < 8; ++level) EXPECT_GT(levels[level] / cells, 0.03) << level;
    EXPECT_NEAR((levels[4] + levels[5] + levels[6] + levels[7]) / cells, 0.5, 0.1);
    EXPECT_NEAR(free / cells, 0.5, 0.05);
    EXPECT_GT(sameSide[4] / cells, 0.8);
    EXPECT_GT(sameSide[16] / cells, 0.6);
    EXPECT_GT(sameFree[1] / cells, 0.6);
    EXPECT_LT(sameFree[16] / cells, 0.55);
}

}  // namespace
}  // namespace quillane
