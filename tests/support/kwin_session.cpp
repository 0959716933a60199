/*
 * Drives a KWin session over D-Bus: screenshots and scripts go through one connection held for the
 * session's life, while input runs as a separate program. The base class starts the desktop first
 * and supplies the bus address and the folder that scripts and the log live in. Failures of these
 * requests are thrown as exceptions with what KWin or the tool said.
 */
#include "support/kwin_session.h"

#include <QDBusMessage>
#include <QDBusReply>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kwin_screenshot.h"

namespace quillane::test {

namespace {

// Numbers the connections. Qt keeps them by name for the whole process, and a name used twice
// would return the earlier session's connection.
std::atomic<int> sessions;

std::vector<std::string> options(int width, int height, int outputs, double scale, bool withEffect) {
    std::ostringstream scaleText;
    // A stream writes 1.5 as "1.5" and 1 as "1", where std::to_string would add zeros.
    scaleText << scale;
    std::vector<std::string> options{std::to_string(width) + "x" + std::to_string(height), "--outputs",
                                     std::to_string(outputs), "--scale", scaleText.str()};
    if (withEffect) options.insert(options.end(), {"--effects", QUILLANE_KWIN_PLUGINS});
    return options;
}

}  // namespace

// The order matters: the base constructor returns once the desktop is ready and its bus address
// known, and busName_ is declared before bus_, which uses it.
KWinSession::KWinSession(int width, int height, int outputs, double scale, bool withEffect)
    : WaylandSession("kwin", options(width, height, outputs, scale, withEffect)),
      busName_("kwin-session-" + QString::number(++sessions)),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress()), busName_)) {}

KWinSession::~KWinSession() { QDBusConnection::disconnectFromBus(busName_); }

Pixels KWinSession::screenshot(const std::string& output) const {
    auto picture = tools::kwinScreenshot(output, bus_);
    if (!picture) throw std::runtime_error("no screenshot of " + output + ": " + log());
    return {picture->width, picture->height, std::move(picture->bytes)};
}

#ifdef QUILLANE_KWIN_INPUT
void KWinSession::input(const std::vector<std::string>& actions) const {
    const auto done = run(QUILLANE_KWIN_INPUT, actions);
    if (done.status != 0) throw std::runtime_error("no input: " + done.standardError);
}
#endif

void KWinSession::script(const std::string& code) const {
    static std::atomic<int> scripts;
    const std::string name = "quillane-test-" + std::to_string(++scripts), path = directory() + "/" + name + ".js";
    // The temporary stream closes at the end of this statement, so the script is completely on
    // disk before KWin is asked to load it.
    std::ofstream(path) << code;
    auto call = [&](const QString& object, const char* interface, const char* method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall("org.kde.KWin", object, interface, method);
        message.setArguments(arguments);
        return bus_.call(message);
    };
    const QDBusReply<int> id = call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                    {QString::fromStdString(path), QString::fromStdString(name)});
    if (!id.isValid()) throw std::runtime_error("KWin did not load the script: " + id.error().message().toStdString());
    // The script's object: /Scripting/Script<id> on KWin 6, /<id> on 5.27.
    const QString number = QString::number(id.value());
    QDBusMessage ran = call("/Scripting/Script" + number, "org.kde.kwin.Script", "run", {});
    if (ran.type() == QDBusMessage::ErrorMessage) ran = call("/" + number, "org.kde.kwin.Script", "run", {});
    // Unloading comes before the check of the result, so a script that failed to run is not left
    // loaded either.
    call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", {QString::fromStdString(name)});
    if (ran.type() == QDBusMessage::ErrorMessage) throw std::runtime_error("KWin did not run the script: " + ran.errorMessage().toStdString());
}

std::string KWinSession::log() const {
    std::ifstream file(directory() + "/kwin.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace quillane::test
