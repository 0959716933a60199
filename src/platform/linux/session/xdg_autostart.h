#pragma once

#include <QString>

#include "platform/login_item.h"

namespace quillane::session {

// Start at login as an XDG autostart entry of the user's ($XDG_CONFIG_HOME/autostart/
// quillane.desktop): the program's desktop entry, starting the program that runs now by its
// full path. An entry that says Hidden=true is one the user turned off in the desktop's own
// settings.
class XdgAutostart : public LoginItem {
public:
    XdgAutostart();
    bool isEnabled() const override;
    std::expected<void, Error> setEnabled(bool enabled) override;

    // The entry's text for a program at `program`.
    static QString entryFor(const QString& program);

private:
    QString path_;
};

}  // namespace quillane::session
