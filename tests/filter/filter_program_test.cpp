#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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
    return program::fragmentMain(in, screen, uniforms);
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

// Stronger privacy: through the lenses the dimmer picture, page at 0.70 and text at 0.35; to the
// naked eye the brightness of the pixel's case alone, the same over text and page, and the free
// channel's noise.
TEST(FilterProgram, StrongerPrivacyShowsTheDimmerPictureUnderNoiseThatTextAndPageShare) {
    for (Glasses glasses : {Glasses::red, Glasses::blue}) {
        for (const Weights& w : {BrightnessWeights::sRGB, BrightnessWeights::displayP3}) {
            for (float leak : {0.0f, 0.1f}) {
                const Uniforms u = Renderer::uniforms({glasses, false, 0.13f, leak, true}, 1.0f, w);
                const auto channels = *glasses.equalBrightnessChannels();
                const auto lenses = [&](metal::float4 c) {
                    return Renderer::light(lane(c, glasses.passChannel())) + leak * Renderer::light(lane(c, channels.solver));
                };
                const auto naked = [&](metal::float4 c) {
                    return w[0] * Renderer::light(c.x) + w[1] * Renderer::light(c.y) + w[2] * Renderer::light(c.z);
                };
                float previous = -1;
                for (metal::uint kase = 0; kase < 16; ++kase) {
                    SCOPED_TRACE(testing::Message() << glasses.rawValue() << " leak " << leak << " case " << kase);
                    const metal::float4 page = program::strongerColor(1.0f, float(kase & 7u), (kase & 8u) != 0u, u);
                    const metal::float4 text = program::strongerColor(0.0f, float(kase & 7u), (kase & 8u) != 0u, u);
                    EXPECT_NEAR(lenses(page), Renderer::light(0.70f), 0.0002f);
                    EXPECT_NEAR(lenses(text), Renderer::light(0.35f), 0.0002f);
                    EXPECT_NEAR(naked(page), naked(text), 0.0002f);
                    EXPECT_NEAR(lane(page, channels.free), (kase & 8u) ? 1.0f : 0.0f, 0.00001f);
                    EXPECT_EQ(lane(text, channels.free), lane(page, channels.free));
                    // The levels rise with the case, over the solver's whole range.
                    if ((kase & 7u) == 0) {
                        EXPECT_NEAR(lane(page, channels.solver), 0.0f, 0.0001f);
                    } else {
                        EXPECT_GT(naked(page), previous);
                    }
                    if ((kase & 7u) == 7) {
                        EXPECT_NEAR(lane(text, channels.solver), 1.0f, 0.0001f);
                    }
                    previous = naked(page);
                }
            }
        }
    }
}

TEST(FilterProgram, StrongerPrivacyKeepsTheTextLevelOfADimmerPageButNoDarkerThan035) {
    const std::pair<float, float> cases[] = {{0.13f, 0.35f}, {0.5f, 0.35f}, {0.7f, 0.49f}, {1.0f, 0.7f}};
    for (auto [chosen, shown] : cases) {
        const Uniforms u = Renderer::uniforms({Glasses::red, false, chosen, 0.0f, true}, 1.0f, BrightnessWeights::sRGB);
        EXPECT_NEAR(program::strongerColor(0.0f, 0.0f, false, u).x, shown, 0.0005f) << chosen;
    }
    // A lens leak of 0.25 needs text at least as light as 0.25 in light, about 0.537 encoded.
    const Uniforms leaky = Renderer::uniforms({Glasses::red, false, 0.13f, 0.25f, true}, 1.0f, BrightnessWeights::sRGB);
    const metal::float4 text = program::strongerColor(0.0f, 7.0f, false, leaky);
    EXPECT_NEAR(Renderer::light(text.x) + 0.25f * Renderer::light(text.y), 0.25f, 0.0002f);
}

// Green glasses with Stronger Privacy, over the program's output for black text and a white page
// on cells of every case: to the naked eye, text and page show the same brightness, one level per
// case of the dot pattern, rising with it; through the lenses (green, and the leaked share of red)
// the dimmer picture: without a leak the page at 0.40 and the text at 0.25, below 0.40 of the page
// in light; with one, the text lighter by the leak. Red makes up for the text by the same share of
// its range whatever the leak, so that an onlooker sees the same.
TEST(FilterProgram, StrongerPrivacyForGreenGlassesHoldsThePatternsLevelsOverTheDimmerPicture) {
    for (const Weights& w : {BrightnessWeights::sRGB, BrightnessWeights::displayP3}) {
        std::optional<float> swing;
        for (float leak : {0.0f, 0.1f, 0.25f}) {
            SCOPED_TRACE(testing::Message() << "P3 " << (w == BrightnessWeights::displayP3) << " leak " << leak);
            const Uniforms u = Renderer::uniforms({Glasses::green, false, 0.13f, leak, true}, 1.0f, w);
            const auto naked = [&](metal::float4 c) {
                return w[0] * Renderer::light(c.x) + w[1] * Renderer::light(c.y) + w[2] * Renderer::light(c.z);
            };
            const auto lenses = [&](metal::float4 c) { return Renderer::light(c.y) + leak * Renderer::light(c.x); };
            std::optional<float> levels[16];
            float page = 0, text = 0;
            for (metal::uint y = 0; y < 48; ++y) {
                for (metal::uint x = 0; x < 48; ++x) {
                    const metal::uint kase = program::strongerCase({x, y});
                    const metal::float4 onPage = shade(x + 0.5f, y + 0.5f, white, u);
                    const metal::float4 onText = shade(x + 0.5f, y + 0.5f, black, u);
                    ASSERT_NEAR(naked(onPage), naked(onText), 0.0002f) << x << ", " << y;
                    if (!levels[kase]) levels[kase] = naked(onPage);
                    ASSERT_NEAR(naked(onPage), *levels[kase], 0.0002f) << x << ", " << y;
                    ASSERT_NEAR(onPage.z, (kase & 8u) ? 1.0f : 0.0f, 0.00001f);
                    ASSERT_EQ(onText.z, onPage.z);
                    // Red over its whole range, from the page's darkest level to the text's brightest.
                    if ((kase & 7u) == 0) {
                        ASSERT_NEAR(Renderer::light(onPage.x), 0.0f, 0.0001f);
                    }
                    if ((kase & 7u) == 7) {
                        ASSERT_NEAR(Renderer::light(onText.x), 1.0f, 0.0001f);
                    }
                    const float redSwing = Renderer::light(onText.x) - Renderer::light(onPage.x);
                    if (!swing) swing = redSwing;
                    ASSERT_NEAR(redSwing, *swing, 0.0002f) << x << ", " << y;
                    page = lenses(onPage);
                    text = lenses(onText);
                    ASSERT_NEAR(page, lenses(shade(0.5f, 0.5f, white, u)), 0.0002f);
                    ASSERT_NEAR(text, lenses(shade(0.5f, 0.5f, black, u)), 0.0002f);
                }
            }
            for (metal::uint kase = 1; kase < 16; ++kase) {
                ASSERT_TRUE(levels[kase] && levels[kase - 1]) << kase;
                if (kase & 7u) {
                    EXPECT_GT(*levels[kase], *levels[kase - 1]) << kase;
                }
            }
            EXPECT_NEAR(text, Renderer::light(0.25f) + leak, 0.0002f);
            EXPECT_GT(page, text);
            if (leak == 0.0f) {
                EXPECT_NEAR(page, Renderer::light(0.40f), 0.0002f);
                EXPECT_LT(text, 0.40f * page);
            }
        }
        // Between text and page, a small share of red's range, for the noise to hide.
        EXPECT_GT(*swing, 0.15f);
        EXPECT_LT(*swing, 0.35f);
    }
}

// Cases of cells one point wide: brightness levels mostly at the two ends, in clumps of every
// size up to eight cells, and the free channel on for half the cells.
TEST(FilterProgram, StrongerPrivacyNoiseHasEveryLevelAndClumps) {
    const int side = 256;
    int levels[8] = {}, free = 0, sameAsRight = 0;
    for (metal::uint y = 0; y < side; ++y) {
        for (metal::uint x = 0; x < side; ++x) {
            const metal::uint kase = program::strongerCase({x, y});
            ASSERT_LT(kase, 16u);
            ++levels[kase & 7u];
            free += (kase & 8u) != 0;
            sameAsRight += (kase & 7u) == (program::strongerCase({x + 1, y}) & 7u);
        }
    }
    const double cells = side * side;
    double chance = 0;
    for (int level = 0; level < 8; ++level) {
        EXPECT_GT(levels[level] / cells, level == 0 || level == 7 ? 0.15 : 0.03) << level;
        chance += (levels[level] / cells) * (levels[level] / cells);
    }
    EXPECT_NEAR(free / cells, 0.5, 0.02);
    // Independent cells would agree with their neighbour by chance alone.
    EXPECT_GT(sameAsRight / cells, 1.8 * chance);
}

}  // namespace
}  // namespace quillane
