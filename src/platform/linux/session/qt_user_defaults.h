#pragma once

#include <QFileSystemWatcher>
#include <QSettings>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "platform/log.h"
#include "platform/user_defaults.h"

namespace quillane::session {

// The settings in Qt's native store: on Linux, Quillane/Quillane.conf in the XDG config folder.
// Qt writes changes on its own schedule, and when the application ends.
class QtUserDefaults : public UserDefaults {
public:
    // A settings file far larger than any this program writes is not read (reading it would
    // hold up the start): the defaults are used, and choices last for this run only.
    static constexpr qint64 maximumFileBytes = 1 << 20;

    explicit QtUserDefaults(Log& log);

    bool hasObjectForKey(const std::string& key) const override { return value(key).isValid(); }
    std::optional<std::string> stringForKey(const std::string& key) const override;
    std::optional<bool> boolForKey(const std::string& key) const override;
    std::optional<float> floatForKey(const std::string& key) const override;
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const override;
    void setString(const std::string& value, const std::string& key) override;
    void setBool(bool value, const std::string& key) override;
    void setFloat(float value, const std::string& key) override;
    void setStringArray(const std::vector<std::string>& value, const std::string& key) override;
    // When the file changes on disk: an editor that writes it, or replaces it.
    void observeChanges(std::function<void()> changed) override;
    std::string location() const override { return path_.toStdString(); }

private:
    QVariant value(const std::string& key) const;
    void store(const std::string& key, const QVariant& value);

    void watch();

    QString path_;
    std::unique_ptr<QSettings> settings_;
    // Made once the changes are observed, which needs Qt's event loop.
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::function<void()> changed_;
    QVariantMap unsaved_;
};

}  // namespace quillane::session
