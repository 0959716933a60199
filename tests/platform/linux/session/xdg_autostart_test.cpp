/*
 * Checks that XdgAutostart turns starting at login on and off by writing and removing a desktop
 * entry below XDG_CONFIG_HOME. The fixture's tests go through a real file in a temporary folder
 * and compare three things: the result of the call, what isEnabled says, and what is on disk. The
 * last test needs neither folder nor application, as entryFor only builds the text.
 */
#include "platform/linux/session/xdg_autostart.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/images.h"
#include "support/process.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

class XdgAutostartTest : public testing::Test {
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.c_str(), 1); }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(config);
    }
    std::string entry() const {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    const std::string config = test::temporaryDirectory();
    const std::string file = config + "/autostart/quillane.desktop";
    // QCoreApplication keeps referring to argc and argv, so they are members declared before it
    // and outlive it. It has to exist for applicationFilePath to give the program's path.
    int argc = 1;
    char name[9] = "quillane";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
};

TEST_F(XdgAutostartTest, TurningOnWritesAValidEntryForThisProgramAndTurningOffRemovesIt) {
    session::XdgAutostart autostart;
    EXPECT_FALSE(autostart.isEnabled());
    ASSERT_TRUE(autostart.setEnabled(true));
    EXPECT_TRUE(autostart.isEnabled());
    const std::string written = entry();
    // The line breaks on both sides make this the whole line, so the path has to appear without
    // quotes. That holds while the test program's own path needs none.
    EXPECT_NE(written.find("\nExec=" + QCoreApplication::applicationFilePath().toStdString() + "\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nIcon=quillane\n"), std::string::npos) << written;
    // An outside judge of the format: the tool has to be installed, and exits with 0 for a valid
    // entry.
    const auto validated = test::runProcess("desktop-file-validate", {file});
    EXPECT_EQ(validated.status, 0) << validated.standardOutput << validated.standardError;
    ASSERT_TRUE(autostart.setEnabled(false));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_TRUE(autostart.setEnabled(false)) << "already off";
}

// The desktop's own settings turn an entry off with Hidden=true; turning it on replaces that.
TEST_F(XdgAutostartTest, AnEntryHiddenByTheDesktopIsOff) {
    fs::create_directories(config + "/autostart");
    // The spaces around the equals sign are deliberate: the entry counts as hidden with them too.
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=quillane\nHidden = true\n";
    session::XdgAutostart autostart;
    EXPECT_FALSE(autostart.isEnabled());
    ASSERT_TRUE(autostart.setEnabled(true));
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_EQ(entry().find("Hidden"), std::string::npos);
}

TEST_F(XdgAutostartTest, AFolderThatCantBeMadeIsAnErrorAndChangesNothing) {
    // A plain file of that name makes creating the folder fail for every user, which taking away
    // permissions would not do for root.
    std::ofstream(config + "/autostart") << "a file where the folder belongs";
    session::XdgAutostart autostart;
    const auto changed = autostart.setEnabled(true);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().domain, "XDG");
    EXPECT_NE(changed.error().localizedDescription.find(config + "/autostart"), std::string::npos);
    EXPECT_FALSE(autostart.isEnabled());
}

// Exec takes the path as one argument, quoted where the format needs it; % starts a field code.
TEST(XdgAutostartEntry, QuotesTheProgramsPath) {
    // Two escapings stack up in the last case. Quoting puts a backslash before $, ", ` and the
    // backslash itself, then the entry's string format doubles each backslash: $ ends up behind
    // two, and a single backslash becomes four. A percent sign is doubled but needs no quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/quillane", "Exec=/usr/bin/quillane\n"},
        {"/opt/my apps/quillane", "Exec=\"/opt/my apps/quillane\"\n"},
        {"/home/a/100%/quillane", "Exec=/home/a/100%%/quillane\n"},
        {"/home/$USER/b\\c\"d`e/quillane", "Exec=\"/home/\\\\$USER/b\\\\\\\\c\\\\\"d\\\\`e/quillane\"\n"},
    };
    for (const auto& [program, exec] : cases) {
        const std::string entry = session::XdgAutostart::entryFor(program).toStdString();
        EXPECT_NE(entry.find(exec), std::string::npos) << entry;
        EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
    }
}

}  // namespace
}  // namespace quillane
