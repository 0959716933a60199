#include "support/tray_menu.h"

#include <gtest/gtest.h>

#include <regex>

namespace quillane::test {

TrayMenu::TrayMenu(const WaylandSession& session, const std::string& announced) : session_(session) {
    std::smatch fields;
    if (std::regex_match(announced, fields, std::regex("item (\\S+) (\\S+)"))) {
        service_ = fields[1];
        item_ = fields[2];
        menu_ = menuPath();
    }
    EXPECT_FALSE(menu_.empty()) << "no menu for the tray item " << announced;
}

std::map<std::string, int> TrayMenu::items() const {
    session_.call(service_, menu_, "com.canonical.dbusmenu.AboutToShow", {"--", "0"});
    const std::string layout =
        session_.call(service_, menu_, "com.canonical.dbusmenu.GetLayout", {"--", "0", "-1", "[]"}).standardOutput;
    std::map<std::string, int> items;
    const std::regex item("\\((\\d+), \\{[^}]*'label': <'([^']*)'>");
    for (auto match = std::sregex_iterator(layout.begin(), layout.end(), item); match != std::sregex_iterator(); ++match) {
        const std::string label = (*match)[2];
        items[label.substr(0, label.find("\\t"))] = std::stoi((*match)[1]);
    }
    return items;
}

void TrayMenu::click(const std::string& label) const {
    const auto found = items();
    ASSERT_TRUE(found.contains(label)) << "no item " << label;
    const auto clicked = session_.call(service_, menu_, "com.canonical.dbusmenu.Event",
                               {"--", std::to_string(found.at(label)), "clicked", "<0>", "0"});
    EXPECT_EQ(clicked.status, 0) << clicked.standardError;
}

// The item's Menu property.
std::string TrayMenu::menuPath() const {
    const std::string answer =
        session_.call(service_, item_, "org.freedesktop.DBus.Properties.Get", {"org.kde.StatusNotifierItem", "Menu"}).standardOutput;
    std::smatch found;
    return std::regex_search(answer, found, std::regex("'(/[^']*)'")) ? found[1].str() : "";
}

}  // namespace quillane::test
