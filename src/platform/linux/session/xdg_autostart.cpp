#include "platform/linux/session/xdg_autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <string_view>

namespace quillane::entry {
extern const std::string_view desktop_entry;
}

namespace quillane::session {

namespace {

// A path as the desktop entry format quotes an argument of Exec: in double quotes, with \ " `
// and $ escaped, % doubled (it starts a field code), and then, as in any value of the file,
// each backslash written twice.
QString quotedArgument(QString path) {
    path.replace("%", "%%");
    static const QRegularExpression special(R"([\s"'\\><~|&;$*?#()`])");
    if (!path.contains(special)) return path;
    QString quoted;
    for (const QChar c : path) {
        if (QStringView(u"\\\"`$").contains(c)) quoted += '\\';
        quoted += c;
    }
    return '"' + quoted.replace("\\", "\\\\") + '"';
}

Error autostartError(const QString& what, const QString& why) {
    return Error{"XDG", 1, (what + ": " + why + ".").toStdString()};
}

}  // namespace

XdgAutostart::XdgAutostart()
    : path_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/quillane.desktop") {}

QString XdgAutostart::entryFor(const QString& program) {
    QString entry = QString::fromUtf8(entry::desktop_entry.data(), qsizetype(entry::desktop_entry.size()));
    static const QRegularExpression exec("^Exec=.*$", QRegularExpression::MultilineOption);
    return entry.replace(exec, "Exec=" + quotedArgument(program));
}

bool XdgAutostart::isEnabled() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return false;
    static const QRegularExpression hidden(R"(^Hidden\s*=\s*true\s*$)", QRegularExpression::MultilineOption);
    return !QString::fromUtf8(file.read(1 << 16)).contains(hidden);
}

std::expected<void, Error> XdgAutostart::setEnabled(bool enabled) {
    if (!enabled) {
        QFile file(path_);
        if (file.exists() && !file.remove()) return std::unexpected(autostartError("Couldn't remove " + path_, file.errorString()));
        return {};
    }
    if (!QDir().mkpath(QFileInfo(path_).path())) {
        return std::unexpected(autostartError("Couldn't make the folder " + QFileInfo(path_).path(), "not allowed"));
    }
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryFor(QCoreApplication::applicationFilePath()).toUtf8()) < 0 ||
        !file.commit()) {
        return std::unexpected(autostartError("Couldn't write " + path_, file.errorString()));
    }
    return {};
}

}  // namespace quillane::session
