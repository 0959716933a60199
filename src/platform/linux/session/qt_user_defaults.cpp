#include "platform/linux/session/qt_user_defaults.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <charconv>
#include <cmath>

namespace quillane::session {

namespace {

QString name(const std::string& key) { return QString::fromStdString(key); }

// Whether the file may hold a value in Qt's binary variant form, which this program never
// writes and which QSettings would decode with lengths taken from the file (a damaged one asks
// for gigabytes). Only the escaped text "@@Variant(", Qt's form of a string that begins so, is
// let through; an escaped "@" (\x40) is caught with the rest.
bool mayHoldBinaryValue(const QByteArray& text) {
    for (qsizetype at = text.indexOf("Variant("); at >= 0; at = text.indexOf("Variant(", at + 1)) {
        if (at < 2 || text.sliced(at - 2, 2) != "@@") return true;
    }
    return false;
}

}  // namespace

QtUserDefaults::QtUserDefaults(Log& log)
    // Where QSettings keeps an organisation's application settings in its native format.
    : path_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quillane/Quillane.conf") {
    const QString& path = path_;
    QFile file(path);
    if (file.size() > maximumFileBytes) {
        log.log("Settings file " + path.toStdString() + " is too large to read (" + std::to_string(file.size()) +
                " bytes): the defaults are used and changes are not saved");
        return;
    }
    if (file.open(QIODevice::ReadOnly) && mayHoldBinaryValue(file.readAll())) {
        log.log("Settings file " + path.toStdString() +
                " holds a value this program does not write (Qt's binary @Variant): the defaults are used and changes "
                "are not saved");
        return;
    }
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QVariant QtUserDefaults::value(const std::string& key) const {
    return settings_ ? settings_->value(name(key)) : unsaved_.value(name(key));
}

std::optional<std::string> QtUserDefaults::stringForKey(const std::string& key) const {
    const QVariant stored = value(key);
    if (!stored.isValid()) return std::nullopt;
    return stored.toString().toStdString();
}

// The file holds "true" or "false"; a hand-edited 1 or 0 is taken too, anything else is no bool.
std::optional<bool> QtUserDefaults::boolForKey(const std::string& key) const {
    const QString text = value(key).toString().trimmed().toLower();
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

std::optional<float> QtUserDefaults::floatForKey(const std::string& key) const {
    bool converted = false;
    const float number = float(value(key).toString().trimmed().toDouble(&converted));
    if (!converted || !std::isfinite(number)) return std::nullopt;
    return number;
}

// The file holds a list as texts between commas (one text alone is a list of one).
std::optional<std::vector<std::string>> QtUserDefaults::stringArrayForKey(const std::string& key) const {
    const QVariant stored = value(key);
    if (!stored.isValid()) return std::nullopt;
    std::vector<std::string> list;
    for (const QString& text : stored.toStringList()) list.push_back(text.toStdString());
    return list;
}

void QtUserDefaults::setString(const std::string& value, const std::string& key) {
    store(key, QString::fromStdString(value));
}
void QtUserDefaults::setBool(bool value, const std::string& key) { store(key, value); }
// As the shortest text that reads back as the same float: 0.13, not 0.12999999523162842.
void QtUserDefaults::setFloat(float value, const std::string& key) {
    char text[32];
    store(key, QString::fromLatin1(text, std::to_chars(text, text + sizeof text, value).ptr - text));
}

void QtUserDefaults::setStringArray(const std::vector<std::string>& value, const std::string& key) {
    QStringList list;
    for (const std::string& text : value) list.push_back(QString::fromStdString(text));
    store(key, list);
}

void QtUserDefaults::observeChanges(std::function<void()> changed) {
    if (!settings_) return;
    changed_ = std::move(changed);
    const auto reread = [this] {
        watch();
        // Read again, merged with what this program has not written yet.
        settings_->sync();
        changed_();
    };
    watcher_ = std::make_unique<QFileSystemWatcher>();
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, reread);
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, reread);
    watch();
}

// The file and its folder, watched again after each change: an editor may have put a new file
// in the place of the old one. Until the folder is there, the nearest one above it that is.
void QtUserDefaults::watch() {
    // Afresh: a file replaced by another may still be listed while its watch is gone.
    if (const QStringList watched = watcher_->files() + watcher_->directories(); !watched.isEmpty()) watcher_->removePaths(watched);
    if (QFileInfo::exists(path_)) watcher_->addPath(path_);
    QString folder = QFileInfo(path_).absolutePath();
    while (!QFileInfo::exists(folder) && folder != "/") folder = QFileInfo(folder).absolutePath();
    watcher_->addPath(folder);
}

void QtUserDefaults::store(const std::string& key, const QVariant& value) {
    if (settings_) settings_->setValue(name(key), value);
    else unsaved_.insert(name(key), value);
}

}  // namespace quillane::session
