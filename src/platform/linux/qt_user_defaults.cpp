#include "platform/linux/qt_user_defaults.h"

namespace quillane::x11 {

std::optional<std::string> QtUserDefaults::stringForKey(const std::string& key) const {
    const QVariant value = settings_.value(name(key));
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

void QtUserDefaults::setString(const std::string& value, const std::string& key) {
    store(key, QString::fromStdString(value));
}
void QtUserDefaults::setBool(bool value, const std::string& key) { store(key, value); }
void QtUserDefaults::setFloat(float value, const std::string& key) { store(key, value); }

// Written at once, so that a choice outlives a crash or a killed session.
void QtUserDefaults::store(const std::string& key, const QVariant& value) {
    settings_.setValue(name(key), value);
    settings_.sync();
}

}  // namespace quillane::x11
