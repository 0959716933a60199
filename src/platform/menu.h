#pragma once

// Menus as the program builds them; each platform shows them in its own way.

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quillane {

enum class ControlState { off = 0, on = 1 };

// Modifier bits of a key equivalent.
namespace KeyModifier {
inline constexpr unsigned shift = 0x20000;
inline constexpr unsigned control = 0x40000;
inline constexpr unsigned option = 0x80000;
inline constexpr unsigned command = 0x100000;
}  // namespace KeyModifier

// A label whose text may change while its menu is open.
class MenuLabel {
public:
    explicit MenuLabel(std::string text) : text_(std::move(text)) {}
    const std::string& stringValue() const { return text_; }
    void setStringValue(std::string text) {
        text_ = std::move(text);
        if (onChange) onChange(text_);
    }
    // Set by whoever shows the label.
    std::function<void(const std::string&)> onChange;

private:
    std::string text_;
};

// A slider; a continuous one reports every movement while it is dragged.
struct MenuSlider {
    float value = 0;
    float minimumValue = 0;
    float maximumValue = 1;
    bool continuous = false;
    std::function<void(float)> action;
};

class Menu;

// The view of the lens leak item: a label, a slider under it and a hint in small print. Menus
// that can't show a slider show the label as a submenu of its steps instead.
struct LensLeakView {
    std::shared_ptr<MenuLabel> label;
    MenuSlider slider;
    std::string hint;
    std::shared_ptr<Menu> steps;
};

struct MenuItem {
    using RepresentedObject = std::variant<std::monostate, std::string, float>;

    static MenuItem separatorItem() {
        MenuItem separator;
        separator.isSeparatorItem = true;
        return separator;
    }

    std::string title;
    // Called with the item when it is chosen; none for an item that does nothing.
    std::function<void(const MenuItem&)> action;
    // One character, or a function key's name ("F5").
    std::string keyEquivalent;
    unsigned keyEquivalentModifierMask = KeyModifier::command;
    ControlState state = ControlState::off;
    bool enabled = true;
    int indentationLevel = 0;
    RepresentedObject representedObject;
    bool isSeparatorItem = false;
    // Shown in place of the title when present.
    std::shared_ptr<LensLeakView> view;
    // Opened from this item when present.
    std::shared_ptr<Menu> submenu;
};

class Menu {
public:
    // Called just before the menu opens, to fill it.
    std::function<void(Menu&)> menuNeedsUpdate;

    void removeAllItems() { items_.clear(); }
    void addItem(MenuItem item) { items_.push_back(std::move(item)); }
    const std::vector<MenuItem>& items() const { return items_; }

private:
    std::vector<MenuItem> items_;
};

}  // namespace quillane
