#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/images.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> bytes{1, 2, 3};

std::string contents(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

void makeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

TEST(Files, ARegularFileIsReplacedWholeAndKeepsItsPermissions) {
    const std::string dir = test::temporaryDirectory();
    const std::string path = dir + "/file.png";
    std::ofstream(path) << "old contents that are longer than the new ones";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(files::writeFile(path, bytes));
    EXPECT_EQ(fs::file_size(path), 3u);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(files::writeFile(dir + "/new.png", bytes));
    EXPECT_EQ(fs::status(dir + "/new.png").permissions() & fs::perms::owner_write, fs::perms::owner_write);
    fs::remove_all(dir);
}

TEST(Files, ALinkIsReplacedAndItsTargetLeftAlone) {
    const std::string dir = test::temporaryDirectory();
    std::ofstream(dir + "/target") << "target";
    fs::create_symlink(dir + "/target", dir + "/link.png");
    ASSERT_TRUE(files::writeFile(dir + "/link.png", bytes));
    EXPECT_FALSE(fs::is_symlink(dir + "/link.png"));
    EXPECT_EQ(fs::file_size(dir + "/link.png"), 3u);
    EXPECT_EQ(contents(dir + "/target"), "target");
    fs::remove_all(dir);
}

// What is not a regular file, or can't be written, stays as it was, and nothing is left beside it.
TEST(Files, DestinationsThatAreRefusedStayAsTheyWere) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        fs::file_type type;
        const char* reason;
    };
    const Case cases[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, fs::file_type::fifo,
         "Operation not supported"},
        {"socket", makeSocket, fs::file_type::socket, "Operation not supported"},
        {"folder", [](const std::string& path) { fs::create_directories(path + "/keep"); }, fs::file_type::directory,
         "Is a directory"},
        {"missing/folder", [](const std::string&) {}, fs::file_type::not_found, "No such file or directory"},
    };
    const std::string dir = test::temporaryDirectory();
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        c.make(path);
        const auto written = files::writeFile(path, bytes);
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().localizedDescription, "The file \"" + path + "\" couldn't be saved: " + c.reason + ".");
        EXPECT_EQ(fs::symlink_status(path).type(), c.type) << c.name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
    fs::remove_all(dir);
}

TEST(Files, APendingFileChangesNothingUntilItIsPutInPlace) {
    const std::string dir = test::temporaryDirectory();
    const std::string path = dir + "/file.png";
    std::ofstream(path) << "old";
    {
        auto pending = files::PendingFile::write(path, bytes);
        ASSERT_TRUE(pending);
        EXPECT_EQ(contents(path), "old");
    }
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    auto pending = files::PendingFile::write(path, bytes);
    ASSERT_TRUE(pending && pending->replace());
    EXPECT_EQ(fs::file_size(path), 3u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillane
