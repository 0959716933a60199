#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace quillane::test {

// The menu of a tray item, as the panel reads it and clicks its items (com.canonical.dbusmenu),
// over the bus of any session whose `call` makes a method call there.
class TrayMenu {
public:
    using Call = std::function<ProcessResult(const std::string& service, const std::string& path,
                                             const std::string& method, const std::vector<std::string>& arguments)>;

    // The item the tray host announced with `announced`: "item <bus name> <object path>".
    TrayMenu(Call call, const std::string& announced);
    template <typename Session>
    TrayMenu(const Session& session, const std::string& announced)
        : TrayMenu(Call([&session](const std::string& service, const std::string& path, const std::string& method,
                                   const std::vector<std::string>& arguments) {
              return session.call(service, path, method, arguments);
          }), announced) {}

    // The labels of the items, without the keys after them, as the panel shows them once the
    // menu is about to open.
    std::map<std::string, int> items() const;
    void click(const std::string& label) const;

    const std::string& service() const { return service_; }
    const std::string& itemPath() const { return item_; }

private:
    std::string menuPath() const;

    const Call call_;
    std::string service_, item_, menu_;
};

}  // namespace quillane::test
