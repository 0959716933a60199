#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "filter/renderer.h"
#include "offline/through_glasses.h"
#include "support/images.h"
#include "support/process.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

test::ProcessResult quillane(const std::vector<std::string>& arguments) {
    return test::runProcess(QUILLANE_EXECUTABLE, arguments);
}

class RenderCommand : public testing::Test {
protected:
    void SetUp() override { dir = test::temporaryDirectory(); }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

TEST_F(RenderCommand, WritesBothPicturesAndSaysNothing) {
    test::Pixels source = test::randomPixels(45, 31, 8);
    // A transparent corner reaches the filter as black.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) std::fill(source.at(x, y), source.at(x, y) + 4, 0);
    test::savePNG(source, path("page.png"));
    struct Case {
        std::vector<std::string> options;
        FilterSettings settings;
    };
    const Case cases[] = {
        {{}, {}},
        {{"blue", "leak=0.1", "text=0.5"}, {Glasses::blue, false, 0.5f, 0.1f}},
        {{"green", "invert", "leak=0.2"}, {Glasses::green, true, 0.13f, 0.2f}},
        {{"leak=0.5"}, {Glasses::red, false, 0.13f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> arguments{"--render", path("page.png"), path("out.png")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto result = quillane(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "");

        const test::Pixels filtered = test::loadImage(path("out.png"));
        EXPECT_TRUE(test::withinOneStep(
            filtered, test::referenceRender(source, 45, 31, Renderer::uniforms(c.settings, 2.0f, BrightnessWeights::sRGB))));
        std::vector<std::uint8_t> grey(45 * 31);
        seeThroughGlasses(filtered.bytes, grey, c.settings);
        test::Pixels seen = filtered;
        for (std::size_t i = 0; i < grey.size(); ++i) std::fill_n(seen.bytes.begin() + 4 * i, 3, grey[i]);
        EXPECT_EQ(test::loadImage(path("out-through-glasses.png")).bytes, seen.bytes);
    }
}

TEST_F(RenderCommand, EachFailurePrintsOneLineAndWritesWhatItShould) {
    test::savePNG(test::randomPixels(6, 4, 2), path("page.png"));
    test::savePNG(test::randomPixels(16385, 1, 2), path("wide.png"));
    std::ofstream(path("notes.png")) << "this is not an image";
    // A valid PNG header that declares 100000 × 100000 pixels, and the start of their data.
    const unsigned char huge[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0xA8, 0x52, 0x0B, 0xC8,
                                  0, 0, 0x10, 0, 'I', 'D', 'A', 'T', 0x78, 0x01};
    std::ofstream(path("huge.png"), std::ios::binary).write(reinterpret_cast<const char*>(huge), sizeof huge);
    fs::create_directory(path("taken-through-glasses.png"));
    // A PNG cut off in the middle of its pixels, and one with a byte of its pixels changed.
    fs::copy_file(QUILLANE_SAMPLE_PAGE, path("cut.png"));
    fs::resize_file(path("cut.png"), 3000);
    fs::copy_file(QUILLANE_SAMPLE_PAGE, path("corrupt.png"));
    {
        std::fstream corrupt(path("corrupt.png"), std::ios::in | std::ios::out | std::ios::binary);
        const auto middle = std::streamoff(fs::file_size(path("corrupt.png")) / 2);
        const char byte = char(corrupt.seekg(middle).get());
        corrupt.seekp(middle).put(char(~byte));
    }

    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::string out = path("out.png");
    const Case cases[] = {
        {{path("page.png"), out, "green", "text= 0.5"}, "unknown option text= 0.5"},
        {{path("missing.png"), out, "leak=nan"}, "unknown option leak=nan"},
        {{path("missing.png"), out}, "can't read " + path("missing.png")},
        {{path("notes.png"), out}, "can't read " + path("notes.png")},
        {{path("huge.png"), out}, "can't decode " + path("huge.png")},
        {{path("cut.png"), out}, "can't read " + path("cut.png")},
        {{path("corrupt.png"), out}, "can't read " + path("corrupt.png")},
        {{path("wide.png"), out}, "no texture"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--render"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = quillane(arguments);
        EXPECT_EQ(result.status, 1) << c.line;
        EXPECT_EQ(result.standardError, "error: " + c.line + "\n");
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_FALSE(fs::exists(out)) << c.line;
        EXPECT_FALSE(fs::exists(path("out-through-glasses.png"))) << c.line;
    }

    // The filtered picture cannot be written: nothing is.
    const auto noFolder = quillane({"--render", path("page.png"), path("no/such/folder/out.png")});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_TRUE(noFolder.standardError.starts_with("error: ")) << noFolder.standardError;
    EXPECT_TRUE(noFolder.standardError.ends_with("\n"));
    EXPECT_FALSE(fs::exists(path("no")));
    // Nor is the through-glasses picture, though its own place is free.
    fs::create_directories(path("folder.png/keep"));
    const auto folder = quillane({"--render", path("page.png"), path("folder.png")});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.standardError.find("folder.png"), std::string::npos) << folder.standardError;
    EXPECT_TRUE(fs::exists(path("folder.png/keep")));
    EXPECT_FALSE(fs::exists(path("folder-through-glasses.png")));

    // The through-glasses picture cannot be written: the filtered one is not either.
    const auto taken = quillane({"--render", path("page.png"), path("taken.png")});
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(taken.standardError.find("taken-through-glasses.png"), std::string::npos) << taken.standardError;
    EXPECT_FALSE(fs::exists(path("taken.png")));
}

// The sanitizers' options with their suppression files copied into `folder`, which another user
// may read where the sources' folder may be closed to them.
test::Environment sanitizersReadableIn(const fs::path& folder) {
    test::Environment environment;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* set = std::getenv(name);
        std::string options = set ? set : "";
        const auto start = options.find("suppressions=");
        if (start == std::string::npos) continue;
        const auto from = start + std::strlen("suppressions="), end = options.find(' ', from);
        const fs::path file = options.substr(from, end - from);
        const fs::path copy = folder / (std::string(name) + ".supp");
        fs::copy_file(file, copy);
        environment.emplace_back(name, options.replace(from, file.string().size(), copy.string()));
    }
    return environment;
}

// A read-only output is refused as writing into it would be, and stays as it was. Root may
// write any file, so the program then runs as the unprivileged user "nobody", from a copy in the
// test's folder: the build's own folder may be closed to other users.
TEST_F(RenderCommand, AReadOnlyOutputIsRefusedAndKept) {
    test::savePNG(test::randomPixels(6, 4, 2), path("page.png"));
    std::ofstream(path("kept.png")) << "kept";
    fs::permissions(path("kept.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::all);
    std::vector<std::string> arguments{"--render", path("page.png"), path("kept.png")};
    std::string program = QUILLANE_EXECUTABLE;
    test::Environment environment;
    if (geteuid() == 0) {
        fs::copy_file(program, path("quillane"));
        arguments.insert(arguments.begin(), {"-u", "nobody", "--", path("quillane")});
        program = "runuser";
        environment = sanitizersReadableIn(dir);
    }
    const auto result = test::runProcess(program, arguments, environment);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardError, "error: The file \"" + path("kept.png") + "\" couldn't be saved: Permission denied.\n");
    std::ifstream kept(path("kept.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    EXPECT_FALSE(fs::exists(path("kept-through-glasses.png")));
}

}  // namespace
}  // namespace quillane
