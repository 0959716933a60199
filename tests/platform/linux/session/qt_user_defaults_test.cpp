/*
 * Runs QtUserDefaults against a settings file in a temporary folder that XDG_CONFIG_HOME points
 * to. The tests either write the file as text or store values through one object, then judge what
 * an object built afterwards reads, which stands for the next run of the program. Files that are
 * refused are compared byte for byte once the object is gone, so a late write would show as well.
 * The fixture's log takes part in the checks: odd values leave it empty, a refused file adds a
 * line.
 */
#include "platform/linux/session/qt_user_defaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sim/sim_log.h"
#include "support/images.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

// The settings of a configuration folder of the test's own.
class QtUserDefaultsTest : public testing::Test {
protected:
    void SetUp() override {
        // Has to come before a QtUserDefaults is built, which the test bodies do after SetUp. The
        // 1 replaces a value already in the environment, so the user's own settings folder is not
        // used.
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        fs::create_directories(config + "/Quillane");
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(config);
    }

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the method returns. It replaces what the file held, and needs the folder made in SetUp, as a
    // stream creates no folders.
    void writeFile(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    std::string readFile() const {
        std::ifstream in(file, std::ios::binary);
        // The empty braces are the end-of-stream iterator. A missing file reads as an empty
        // string.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Declared before the file path, which is built from it: members are initialised in this
    // order.
    const std::string config = test::temporaryDirectory();
    const std::string file = config + "/Quillane/Quillane.conf";
    sim::SimLog log;
};

// A hand-edited file: what is no number or no bool reads as none, not as 0 or true.
TEST_F(QtUserDefaultsTest, HandEditedValuesAreNumbersAndBoolsOnlyWhenTheyAreThem) {
    struct Case {
        const char* text;
        // Number and flag are judged apart: 1 is both 1.0 and true, 0.42 is only a number, and the
        // word true is only a bool.
        std::optional<float> number;
        std::optional<bool> flag;
    };
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38, while 1e400 is too
    // large for a double too. The quotes around 0.5 belong to the file format and not to the
    // value; the bare comma in the last case makes a list.
    const Case cases[] = {
        {"0.42", 0.42f, std::nullopt}, {"-3", -3.0f, std::nullopt}, {"\"0.5\"", 0.5f, std::nullopt},
        {"1", 1.0f, true}, {"0", 0.0f, false}, {"true", std::nullopt, true}, {"FALSE", std::nullopt, false},
        {"nan", std::nullopt, std::nullopt}, {"inf", std::nullopt, std::nullopt}, {"-inf", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt}, {"1e39", std::nullopt, std::nullopt}, {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt}, {"0.1junk", std::nullopt, std::nullopt}, {"1, 2", std::nullopt, std::nullopt},
    };
    std::string text = "[General]\n";
    // All cases share one file, the position giving the key: the first line is key0=0.42.
    for (std::size_t i = 0; i < std::size(cases); ++i) text += "key" + std::to_string(i) + "=" + cases[i].text + "\n";
    writeFile(text);
    session::QtUserDefaults defaults(log);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string key = "key" + std::to_string(i);
        // A key with an unusable or empty value is still present, so presence and a readable value
        // are separate answers.
        EXPECT_TRUE(defaults.hasObjectForKey(key)) << cases[i].text;
        EXPECT_EQ(defaults.floatForKey(key), cases[i].number) << cases[i].text;
        EXPECT_EQ(defaults.boolForKey(key), cases[i].flag) << cases[i].text;
    }
    EXPECT_FALSE(defaults.hasObjectForKey("missing"));
    EXPECT_EQ(defaults.floatForKey("missing"), std::nullopt);
    EXPECT_TRUE(log.lines.empty());
}

// The inner scope destroys the first object before the second is built, so anything it writes on
// destruction is in place. 0.25 is exact in binary, which lets the float be compared with ==.
TEST_F(QtUserDefaultsTest, WhatIsStoredReadsBackInTheNextRun) {
    {
        session::QtUserDefaults defaults(log);
        defaults.setString("blue", "glasses");
        defaults.setBool(true, "invert");
        defaults.setFloat(0.25f, "lensLeak");
    }
    session::QtUserDefaults again(log);
    EXPECT_EQ(again.stringForKey("glasses"), "blue");
    EXPECT_EQ(again.boolForKey("invert"), true);
    EXPECT_EQ(again.floatForKey("lensLeak"), 0.25f);
}

// Lists (the displays left unfiltered) by their names, whatever characters the names hold; a
// hand-edited single name is a list of one.
TEST_F(QtUserDefaultsTest, ListsOfNamesReadBackAsTheyWere) {
    // Commas and quotes have a meaning of their own in the file's list syntax, and an empty name
    // is easily dropped, so these are the names that need escaping to survive.
    const std::vector<std::string> names{"DP-1", "HDMI-1, the TV", "\"quoted\"", "", "é"};
    {
        session::QtUserDefaults defaults(log);
        defaults.setStringArray(names, "excludedDisplays");
        // A stored empty list must stay different from a key never stored: the one reads back as
        // an empty vector, the other as none.
        defaults.setStringArray({}, "empty");
    }
    session::QtUserDefaults again(log);
    EXPECT_EQ(again.stringArrayForKey("excludedDisplays"), names);
    EXPECT_EQ(again.stringArrayForKey("empty"), std::vector<std::string>{});
    EXPECT_EQ(again.stringArrayForKey("missing"), std::nullopt);
    // Replaces the whole file, so the lists stored above are gone for the object built next. The
    // space after the comma is not part of the second name.
    writeFile("[General]\none=DP-1\ntwo=DP-1, HDMI-1\n");
    session::QtUserDefaults handEdited(log);
    EXPECT_EQ(handEdited.stringArrayForKey("one"), std::vector<std::string>{"DP-1"});
    EXPECT_EQ(handEdited.stringArrayForKey("two"), (std::vector<std::string>{"DP-1", "HDMI-1"}));
    EXPECT_TRUE(log.lines.empty());
}

// A file far larger than any the program writes is neither read nor changed.
TEST_F(QtUserDefaultsTest, AHugeFileIsNotReadAndNotTouched) {
    // The setting stands at the top, so even a reader that took only the start of the file would
    // find it. Each round of the loop adds a comment line of 1003 bytes, which ends the text just
    // past the limit.
    std::string text = "[General]\nglasses=green\n";
    while (text.size() <= session::QtUserDefaults::maximumFileBytes) text += "; " + std::string(1000, 'x') + "\n";
    writeFile(text);
    {
        session::QtUserDefaults defaults(log);
        EXPECT_FALSE(defaults.hasObjectForKey("glasses"));
        defaults.setString("blue", "glasses");
        EXPECT_EQ(defaults.stringForKey("glasses"), "blue") << "a choice lasts for the run";
        // One line for the whole life of the object, though it was asked, changed and asked again.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], "Settings file " + file + " is too large to read (" + std::to_string(text.size()) +
                                    " bytes): the defaults are used and changes are not saved");
    }
    EXPECT_EQ(readFile(), text);
}

// Qt would decode a binary variant with lengths from the file (here a list of gigabytes): such a
// file, which this program never writes, is not read and not changed. A string that only
// begins like one is stored escaped, and reads back.
TEST_F(QtUserDefaultsTest, AFileWithABinaryVariantIsNotReadAndNotTouched) {
    // The marker stands plain, with its @ written as the escape \x40, and as the second item of a
    // list, so a search for the plain text at the start of a value would miss two of the three.
    for (const std::string value : {"@Variant(\\0\\0\\0\\xbtrl87?\\0\\0\\0)", "\\x40Variant(\\0)", "a, @Variant(\\0)"}) {
        const std::string text = "[General]\ntextLevel=" + value + "\nglasses=blue\n";
        writeFile(text);
        {
            session::QtUserDefaults defaults(log);
            EXPECT_FALSE(defaults.hasObjectForKey("glasses")) << value;
            // Overwriting the very key that holds the variant does not lift the refusal: the file
            // stays as it was.
            defaults.setFloat(0.5f, "textLevel");
        }
        ASSERT_FALSE(log.lines.empty());
        // The log is shared by all rounds and keeps growing, so the last line is the one to
        // compare.
        EXPECT_EQ(log.lines.back(), "Settings file " + file + " holds a value this program does not write (Qt's binary "
                                                              "@Variant): the defaults are used and changes are not saved");
        EXPECT_EQ(readFile(), text) << value;
    }
    // With the refused file still there, the next object would not save its change.
    fs::remove(file);
    {
        session::QtUserDefaults defaults(log);
        defaults.setString("@Variant(x)", "glasses");
    }
    session::QtUserDefaults again(log);
    EXPECT_EQ(again.stringForKey("glasses"), "@Variant(x)");
}

}  // namespace
}  // namespace quillane
