/*
 * Checks the offline route from option words and a picture file to two written pictures: the
 * filtered one and a grey one of what the glasses let through. Option words become FilterSettings
 * through parseOptions, with parseNumber judging the numeric values, and seeThroughGlasses turns
 * BGRA pixels into one grey byte each. The renderFile tests then check the route as a whole: which
 * error wins when several things are wrong, and that the two output files are written together or
 * not at all.
 */
#include "offline/render_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "offline/render_options.h"
#include "offline/through_glasses.h"
#include "filter/renderer.h"
#include "platform/cpu/cpu_device.h"
#include "support/images.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

// The whole text has to be a plain decimal number: blanks, names such as nan, hexadecimal digits
// and a decimal comma are refused. Size counts too: 1e39 is above the largest float, about 3.4e38,
// and has no value, while 1e-60 is below the smallest and gives 0.
TEST(RenderOptions, AcceptOnlyFiniteDecimalNumbers) {
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"0.5", 0.5f}, {"1", 1.0f}, {"-0.1", -0.1f}, {"+2", 2.0f}, {".25", 0.25f}, {"3.", 3.0f},
        {"1e-1", 0.1f}, {"2.5E+2", 250.0f}, {"1e-60", 0.0f},
        {"", std::nullopt}, {" 0.5", std::nullopt}, {"0.5 ", std::nullopt}, {"abc", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"-infinity", std::nullopt}, {"1e39", std::nullopt},
        {"0x10", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"--1", std::nullopt}, {"1,5", std::nullopt},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(parseNumber(text), expected) << '"' << text << '"';
}

// Out of a float's range, a number too large has no value and one too small rounds to zero,
// however it is written and however long it is.
TEST(RenderOptions, NumbersOutOfRangeAndOfAnyLength) {
    const std::string many(100'000, '9');
    const std::string zeros(100'000, '0');
    // What counts is the value, not the size of its parts. 0.001e42 is 1e39 and too large, 1e308
    // would fit a double but not a float, and a 1 with 100,000 zeros and the exponent -100000 is
    // exactly 1. A stray character after a huge number still makes it unfit.
    const std::pair<std::string, std::optional<float>> cases[] = {
        {"1e308", std::nullopt}, {"1e309", std::nullopt}, {"1e999", std::nullopt}, {"-1e999", std::nullopt},
        {"1e99999999999999999999999", std::nullopt}, {"0.001e42", std::nullopt}, {many, std::nullopt},
        {many + ".5", std::nullopt}, {"1" + zeros + "e-100000", 1.0f}, {zeros + "7", 7.0f},
        {"0." + zeros + "1", 0.0f}, {"-1e-999", -0.0f}, {"1e-99999999999999999999999", 0.0f}, {"0e999999", 0.0f},
        {many + "x", std::nullopt}, {"1e" + many, std::nullopt}, {"1e-" + many, 0.0f},
    };
    for (const auto& [text, expected] : cases) {
        const auto number = parseNumber(text);
        EXPECT_EQ(number, expected) << '"' << text.substr(0, 40) << "\" (" << text.size() << " characters)";
        // Negative zero equals zero, so the comparison above can't see a lost sign. A value that
        // rounds to zero must keep the sign it was written with.
        if (number && *number == 0) {
            EXPECT_EQ(std::signbit(*number), text.front() == '-');
        }
    }
}

TEST(RenderOptions, AppliedInOrderFromTheDefaults) {
    struct Case {
        std::vector<std::string> options;
        FilterSettings expected;
    };
    // A later word replaces an earlier one of its kind, so green then red gives red, but invert
    // switches on and does not toggle. Numbers are stored as given, even -3 for the text or 0.5
    // for the leak: the limits are applied later, in Renderer::uniforms.
    const Case cases[] = {
        {{}, {}},
        {{"green", "red"}, {Glasses::red, false}},
        {{"blue"}, {Glasses::blue, false}},
        {{"invert", "invert"}, {Glasses::red, true}},
        {{"text=0.5", "text=0.7"}, {Glasses::red, false, 0.7f, 0.0f}},
        {{"leak=0.5", "text=-3"}, {Glasses::red, false, -3.0f, 0.5f}},
        {{"blue", "stronger", "leak=0.1"}, {Glasses::blue, false, 0.13f, 0.1f, true}},
        {{"stronger", "green"}, {Glasses::green, false, 0.13f, 0.0f, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseOptions(c.options).value(), c.expected) << testing::PrintToString(c.options);
}

TEST(RenderOptions, FirstUnfitOptionIsReportedWhole) {
    // Words are matched exactly, with regard to case and blanks. The message quotes the option as
    // it was passed, name and equals sign included, and names the first bad one even if others
    // follow.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"Red"}, "Red"}, {{"text="}, "text="}, {{"leak=x"}, "leak=x"}, {{"text= 0.5"}, "text= 0.5"},
        {{"leak=0.1 "}, "leak=0.1 "}, {{"text=nan"}, "text=nan"}, {{"leak=inf"}, "leak=inf"},
        {{"green", "bogus", "blue", "also bad"}, "bogus"}, {{"--invert"}, "--invert"},
        {{"Stronger"}, "Stronger"}, {{"stronger=1"}, "stronger=1"},
    };
    for (const auto& [options, bad] : cases) {
        EXPECT_EQ(parseOptions(options).error(), (Error{"Quillane", 10, "unknown option " + bad}));
    }
}

// Grey is the linear light of the pass channel plus the leak times that of the solver channel,
// encoded again as sRGB. With red glasses, red 0, green 255 and leak 0.5 the light is 0.5, which
// encodes to 0.73536, and times 255 that rounds to 188. A negative leak counts as 0, but the upper
// limit of 0.25 does not apply here. Sums above 1 end at 255.
TEST(ThroughGlasses, KeepsThePassChannelPlusTheLeak) {
    struct Case {
        FilterSettings settings;
        std::array<std::uint8_t, 4> bgra;
        std::uint8_t grey;
    };
    // Bytes are in BGRA order, so the third is red. Green glasses in classic mode take no leak at
    // all, even from full red.
    const Case cases[] = {
        {{Glasses::red, false, 0.13f, 0.5f}, {9, 255, 0, 255}, 188},
        {{Glasses::red, false, 0.13f, 0.3f}, {0, 255, 255, 255}, 255},
        {{Glasses::red, false, 0.13f, 0.0f}, {10, 20, 30, 255}, 30},
        {{Glasses::red, false, 0.13f, -0.4f}, {10, 20, 30, 255}, 30},
        {{Glasses::blue, false, 0.13f, 0.0f}, {10, 20, 30, 255}, 10},
        {{Glasses::blue, false, 0.13f, 0.5f}, {0, 255, 7, 255}, 188},
        {{Glasses::green, false, 0.13f, 0.0f}, {10, 20, 30, 255}, 20},
        {{Glasses::green, false, 0.13f, 0.25f}, {10, 20, 255, 255}, 20},
        // With Stronger Privacy green glasses solve with red, whose light leaks.
        {{Glasses::green, false, 0.13f, 0.25f, true}, {10, 20, 255, 255}, 139},
    };
    for (const Case& c : cases) {
        // Pixels past any vector's width, so that whole vectors and the last, partial one are seen.
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 67; ++i) pixels.insert(pixels.end(), c.bgra.begin(), c.bgra.end());
        // Filled with 7, which no case expects, so a grey byte left unwritten is noticed.
        std::vector<std::uint8_t> grey(67, 7);
        seeThroughGlasses(pixels, grey, c.settings);
        EXPECT_EQ(grey, std::vector<std::uint8_t>(67, c.grey)) << c.settings.glasses.rawValue() << " leak " << c.settings.lensLeak;
    }
}

// Every pair of pass and solver bytes, as the single-precision formula gives it.
TEST(ThroughGlasses, EveryPairOfBytesLeaksAsTheFormulaSays) {
    const float leak = 0.17f;
    // Laid out so that the pixel for a pair sits at pass * 256 + solver. Green solves and red
    // passes, and the constant blue of 3 must have no effect.
    std::vector<std::uint8_t> pixels;
    for (int pass = 0; pass < 256; ++pass)
        for (int solver = 0; solver < 256; ++solver) pixels.insert(pixels.end(), {3, std::uint8_t(solver), std::uint8_t(pass), 255});
    std::vector<std::uint8_t> grey(256 * 256);
    seeThroughGlasses(pixels, grey, {Glasses::red, false, 0.13f, leak});
    for (int pass = 0; pass < 256; ++pass) {
        for (int solver = 0; solver < 256; ++solver) {
            const float y = Renderer::light(pass / 255.0f) + leak * Renderer::light(solver / 255.0f);
            // Pass and solver both at 255 give a light of 1.17, so the upper clamp is reached.
            const float expected = std::clamp(std::round(Renderer::encoded(y) * 255.0f), 0.0f, 255.0f);
            // Stops at the first mismatch, where a plain expectation could print up to 65,536 of
            // them.
            ASSERT_EQ(grey[pass * 256 + solver], expected) << pass << ", " << solver;
        }
    }
}

// The new name ends in .png whatever the output's extension was, and a name without one just gets
// the suffix. In a.b.png the first dot belongs to the name and stays.
TEST(ThroughGlasses, PathReplacesOnlyTheLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"shots/page.png", "shots/page-through-glasses.png"},
        {"shots/page", "shots/page-through-glasses.png"},
        {"a.b.png", "a.b-through-glasses.png"},
        {"/tmp/out.jpeg", "/tmp/out-through-glasses.png"},
        {"out", "out-through-glasses.png"},
    };
    for (auto [output, expected] : cases) EXPECT_EQ(throughGlassesPath(output), expected);
}

TEST(RenderFile, ReportsOptionsAndInputBeforeTheMissingDevice) {
    const std::string dir = test::temporaryDirectory();
    const std::string input = dir + "/in.png", output = dir + "/out.png";
    test::savePNG(test::randomPixels(4, 4, 1), input);
    cpu::setSystemHasDevice(false);
    // Each call has all the faults of the one after it plus one more, so the error that comes back
    // shows the order of the checks: options, then input, then device.
    const auto badOption = renderFile(dir + "/missing.png", output, {"bogus"});
    const auto missing = renderFile(dir + "/missing.png", output, {});
    const auto noDevice = renderFile(input, output, {"blue"});
    cpu::setSystemHasDevice(true);
    EXPECT_EQ(badOption.error().localizedDescription, "unknown option bogus");
    EXPECT_EQ(missing.error().localizedDescription, "can't read " + dir + "/missing.png");
    EXPECT_EQ(noDevice.error(), (Error{"Quillane", 1, "This Mac has no Metal graphics device."}));
    // None of the failed calls may leave an output behind.
    EXPECT_FALSE(fs::exists(output));
    fs::remove_all(dir);
}

// A failure to write either file changes neither: what was at both paths stays as it was.
TEST(RenderFile, AFailedWriteChangesNeitherFileAndLeavesNoTemporaryFile) {
    const std::string dir = test::temporaryDirectory();
    const std::string input = dir + "/in.png";
    test::savePNG(test::randomPixels(4, 4, 1), input);
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // renderFile runs.
    std::ofstream(dir + "/old.png") << "old picture";
    // The second name is taken by a folder.
    fs::create_directories(dir + "/old-through-glasses.png/keep");
    fs::create_directories(dir + "/new-through-glasses.png/keep");
    // The first name is taken by a folder, the second is free.
    fs::create_directories(dir + "/taken.png/keep");
    for (const char* name : {"old", "new", "taken"}) {
        const std::string output = dir + "/" + name + ".png";
        const auto failed = renderFile(input, output, {});
        // Has to be an assertion that ends the test, because error() may not be called on a result
        // that succeeded.
        ASSERT_FALSE(failed) << name;
        EXPECT_EQ(failed.error().domain, "NSPOSIXErrorDomain") << name;
        EXPECT_NE(failed.error().localizedDescription.find("couldn't be saved: Is a directory."), std::string::npos)
            << failed.error().localizedDescription;
    }
    std::ifstream old(dir + "/old.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old picture");
    // The full listing finds what single checks would miss: a temporary file, a new.png written
    // before its partner failed, or a taken-through-glasses.png without its first picture. It is
    // sorted because a directory is listed in no fixed order.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry.path().filename());
    std::ranges::sort(entries);
    EXPECT_EQ(entries, (std::vector<std::string>{"in.png", "new-through-glasses.png", "old-through-glasses.png", "old.png",
                                                 "taken.png"}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillane
