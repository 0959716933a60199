#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/images.h"

namespace quillane::test {

// The keys a test presses in a menu.
enum class MenuKey { down, enter, escape };

// A desktop with a tray, as a test meets the program's own menu there: the menu that a click on
// the tray icon opens (the item's Activate).
struct OwnMenuDesktop {
    // As a click on the icon.
    std::function<void()> activate;
    // What the screen shows where the menu opens, and nothing that changes by itself.
    std::function<Pixels()> screen;
    std::function<void(const std::vector<MenuKey>&)> press;
    // A click away from the menu, on the desktop.
    std::function<void()> clickElsewhere;
    // The application's Glasses property, as gdbus writes it.
    std::function<std::string()> glasses;
};

// With red glasses at first: the menu opens, and closes as a menu closes: after a choice, which
// it carries out, on Escape and on a click elsewhere; opened again, its marks show the choice.
void expectOwnMenuClosesAsAMenuDoes(const OwnMenuDesktop& desktop);

}  // namespace quillane::test
