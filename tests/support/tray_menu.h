#pragma once

#include <map>
#include <string>

#include "support/wayland_session.h"

namespace quillane::test {

// The menu of a tray item, as the panel reads it and clicks its items (com.canonical.dbusmenu),
// over the session's bus.
class TrayMenu {
public:
    // The item the tray host announced with `announced`: "item <bus name> <object path>".
    TrayMenu(const WaylandSession& session, const std::string& announced);

    // The labels of the items, without the keys after them, as the panel shows them once the
    // menu is about to open.
    std::map<std::string, int> items() const;
    void click(const std::string& label) const;

    const std::string& service() const { return service_; }
    const std::string& itemPath() const { return item_; }

private:
    std::string menuPath() const;

    const WaylandSession& session_;
    std::string service_, item_, menu_;
};

}  // namespace quillane::test
