#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/menu.h"

namespace quillane {

enum class SystemColor { red };

// The status item's picture: a symbol of the system's, drawn either in the bar's own
// monochrome style (a template) or in a palette colour.
struct StatusImage {
    std::string symbolName;
    std::string accessibilityDescription;
    bool isTemplate = false;
    std::optional<SystemColor> palette;
    friend bool operator==(const StatusImage&, const StatusImage&) = default;
};

// The program's icon in the status bar (the system tray), with its menu.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // Whether the item has a button that shows a picture.
    virtual bool hasButton() const = 0;
    // None: no picture.
    virtual void setImage(std::optional<StatusImage> image) = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
    // Why the desktop shows the item nowhere, where it shows none: a sentence of the desktop's.
    virtual std::optional<std::string> whyHidden() const { return std::nullopt; }
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    // A new item, as wide as its picture.
    virtual std::shared_ptr<StatusItem> statusItem() = 0;
};

}  // namespace quillane
