#pragma once

#include <QSettings>

#include "platform/user_defaults.h"

namespace quillane::x11 {

// The settings in Qt's native store: on Linux, Quillane/Quillane.conf in the XDG config folder.
class QtUserDefaults : public UserDefaults {
public:
    QtUserDefaults() : settings_("Quillane", "Quillane") {}

    bool hasObjectForKey(const std::string& key) const override { return settings_.contains(name(key)); }
    std::optional<std::string> stringForKey(const std::string& key) const override;
    bool boolForKey(const std::string& key) const override { return settings_.value(name(key)).toBool(); }
    float floatForKey(const std::string& key) const override { return settings_.value(name(key)).toFloat(); }
    void setString(const std::string& value, const std::string& key) override;
    void setBool(bool value, const std::string& key) override;
    void setFloat(float value, const std::string& key) override;

private:
    static QString name(const std::string& key) { return QString::fromStdString(key); }
    void store(const std::string& key, const QVariant& value);

    QSettings settings_;
};

}  // namespace quillane::x11
