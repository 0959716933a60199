#include "gnome_screenshot.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace quillane::tools {

std::optional<Picture> gnomeScreenshot(const std::string& area) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // GNOME Shell lets the screenshot tools of GNOME take screenshots.
    bus.interface()->registerService("org.gnome.Screenshot", QDBusConnectionInterface::ReplaceExistingService,
                                     QDBusConnectionInterface::AllowReplacement);
    QTemporaryDir dir;
    const QString path = dir.filePath("screenshot.png");
    QDBusMessage call;
    if (area.empty()) {
        call = QDBusMessage::createMethodCall("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                              "org.gnome.Shell.Screenshot", "Screenshot");
        call << false << false << path;
    } else {
        int x = 0, y = 0, width = 0, height = 0;
        if (std::sscanf(area.c_str(), "%d,%d,%d,%d", &x, &y, &width, &height) != 4) return std::nullopt;
        call = QDBusMessage::createMethodCall("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                              "org.gnome.Shell.Screenshot", "ScreenshotArea");
        call << x << y << width << height << false << path;
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, 20000);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().value(0).toBool() == false) {
        std::fprintf(stderr, "GNOME Shell's screenshot failed: %s\n", qPrintable(reply.errorMessage()));
        return std::nullopt;
    }
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    Picture picture{image.width(), image.height(), std::vector<std::uint8_t>(std::size_t(image.width()) * image.height() * 4)};
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(picture.bytes.data() + std::size_t(y) * image.width() * 4, image.constScanLine(y),
                    std::size_t(image.width()) * 4);
    }
    for (std::size_t i = 3; i < picture.bytes.size(); i += 4) picture.bytes[i] = 255;
    return picture;
}

}  // namespace quillane::tools
