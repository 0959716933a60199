#include "platform/linux/plugin/program_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <future>
#include <vector>

#include "platform/cpu/dot_pattern.h"
#include "platform/cpu/gpu_engine.h"
#include "platform/cpu/shading_table.h"
#include "filter/renderer.h"

namespace quillane {
namespace {

UniformBytes blockWith(float pointSize) {
    program::Uniforms block{};
    block.pointSize = pointSize;
    block.whiteShare = 0.3f;
    UniformBytes bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

UniformBytes blockOf(const FilterSettings& settings, float pointSize = 1) {
    const program::Uniforms block = Renderer::uniforms(settings, pointSize, BrightnessWeights::sRGB);
    UniformBytes bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

std::vector<std::uint8_t> contentsOf(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return {};
    std::vector<std::uint8_t> bytes(std::size_t(status.st_size));
    if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) return {};
    return bytes;
}

// The software GPU's pattern, row after row without the rows' padding.
std::vector<std::uint8_t> patternOf(int width, int height, const UniformBytes& uniforms) {
    program::Uniforms block{};
    std::memcpy(&block, uniforms.data(), sizeof block);
    auto key = cpu::DotPattern::keyOf(width, height, block);
    key.strongerPrivacy = true;
    std::promise<std::vector<std::uint8_t>> codes;
    cpu::GpuEngine::shared().execute([&] {
        const cpu::DotPattern pattern(key);
        std::vector<std::uint8_t> rows;
        for (int y = 0; y < height; ++y) rows.insert(rows.end(), pattern.row(y), pattern.row(y) + width);
        codes.set_value(std::move(rows));
    });
    return codes.get_future().get();
}

TEST(DotPatternFile, HoldsTheSoftwareGpusPatternSealedAndIsEmptyForWhatHasNone) {
    struct Case {
        const char* what;
        int width, height;
        UniformBytes uniforms;
        bool hasPattern;
    };
    const Case cases[] = {
        {"a pattern", 37, 11, blockWith(2), true},
        {"point size 16", 5, 40, blockWith(16), true},
        {"no width", 0, 11, blockWith(2), false},
        {"a short block", 37, 11, UniformBytes(64), false},
        {"point size 0", 37, 11, blockWith(0), false},
        {"point size below 1", 37, 11, blockWith(0.5f), false},
        {"point size not a number", 37, 11, blockWith(std::nanf("")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDBusUnixFileDescriptor file = plugin::dotPatternFile(c.width, c.height, c.uniforms);
        ASSERT_TRUE(file.isValid());
        const auto contents = contentsOf(file.fileDescriptor());
        if (!c.hasPattern) {
            EXPECT_TRUE(contents.empty());
            continue;
        }
        EXPECT_EQ(contents, patternOf(c.width, c.height, c.uniforms));
        // Its reader may trust what it holds.
        EXPECT_EQ(pwrite(file.fileDescriptor(), "x", 1, 0), -1);
    }
}

TEST(ShadingTableFile, HoldsTheFastPathsTableOfTheBlocksModeSealedAndIsEmptyForWhatHasNone) {
    FilterSettings classic, equal, stronger;
    classic.glasses = Glasses::green;
    equal.glasses = Glasses::red;
    stronger.glasses = Glasses::red;
    stronger.strongerPrivacy = true;
    const struct {
        const char* what;
        UniformBytes uniforms;
        int rows;
    } cases[] = {
        {"classic", blockOf(classic), 4},
        {"equal brightness", blockOf(equal, 2), 4},
        {"stronger privacy", blockOf(stronger), 16},
        {"a short block", UniformBytes(64), 0},
        {"point size 0", blockWith(0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QDBusUnixFileDescriptor file = plugin::shadingTableFile(c.uniforms);
        ASSERT_TRUE(file.isValid());
        const auto contents = contentsOf(file.fileDescriptor());
        ASSERT_EQ(contents.size(), std::size_t(c.rows) * (cpu::ShadingTable::steps + 1) * 4);
        if (c.rows == 0) continue;
        program::Uniforms block{};
        std::memcpy(&block, c.uniforms.data(), sizeof block);
        const cpu::ShadingTable table(block);
        EXPECT_EQ(std::memcmp(contents.data(), table.data(), table.bytes()), 0);
        EXPECT_EQ(pwrite(file.fileDescriptor(), "x", 1, 0), -1);
    }
}

}  // namespace
}  // namespace quillane
