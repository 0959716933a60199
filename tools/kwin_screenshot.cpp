#include "kwin_screenshot.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QImage>

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace quillane::tools {

namespace {

// Everything written to the pipe until KWin closes its end.
QByteArray readAll(int fd) {
    QByteArray data;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data.append(chunk, n);
    }
    return data;
}

}  // namespace

std::optional<Picture> kwinScreenshot(const std::string& output, QDBusConnection bus) {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    QDBusReply<QVariantMap> reply;
    {
        // The message holds a copy of the pipe's end: gone before the reading, which ends when
        // every writer has closed it.
        QDBusMessage call = QDBusMessage::createMethodCall("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2",
                                                           "org.kde.KWin.ScreenShot2",
                                                           output.empty() ? "CaptureWorkspace" : "CaptureScreen");
        if (!output.empty()) call << QString::fromStdString(output);
        call << QVariantMap{{"native-resolution", true}, {"include-cursor", false}}
             << QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1]));
        ::close(pipe[1]);
        reply = bus.call(call, QDBus::Block, 20000);
    }
    const QByteArray data = reply.isValid() ? readAll(pipe[0]) : QByteArray();
    ::close(pipe[0]);
    if (!reply.isValid()) {
        std::fprintf(stderr, "KWin's screenshot failed: %s\n", qPrintable(reply.error().message()));
        return std::nullopt;
    }
    const QVariantMap result = reply.value();
    const int width = result.value("width").toInt(), height = result.value("height").toInt();
    const int stride = result.value("stride").toInt();
    const auto format = QImage::Format(result.value("format").toInt());
    if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height) return std::nullopt;
    const QImage image = QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, stride, format)
                             .convertToFormat(QImage::Format_RGB32);
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) std::memcpy(picture.bytes.data() + std::size_t(y) * width * 4, image.constScanLine(y), std::size_t(width) * 4);
    for (std::size_t i = 3; i < picture.bytes.size(); i += 4) picture.bytes[i] = 255;
    return picture;
}

}  // namespace quillane::tools
