#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/images.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

TEST(Files, WritesReplaceWholeFilesOrNothing) {
    const std::string dir = test::temporaryDirectory();
    const std::string path = dir + "/file.png";
    std::ofstream(path) << "old contents that are longer than the new ones";
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(files::writeFile(path, bytes));
    EXPECT_EQ(fs::file_size(path), 3u);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::owner_write);

    const auto missing = files::writeFile(dir + "/no/such/file.png", bytes);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().localizedDescription.find(dir + "/no/such/file.png"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillane
