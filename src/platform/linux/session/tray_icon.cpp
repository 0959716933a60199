#include "platform/linux/session/tray_icon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <string_view>

namespace quillane::icon {
extern const std::string_view eyeglasses;
}

namespace quillane::session {

namespace {

// The system's red.
constexpr QRgb systemRed = 0xffff3b30;

QPixmap drawn(QSvgRenderer& symbol, int side, const QColor& color) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    symbol.render(&painter);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

}  // namespace

QIcon trayIcon(const StatusImage& image) {
    QSvgRenderer symbol(QByteArray::fromRawData(icon::eyeglasses.data(), qsizetype(icon::eyeglasses.size())));
    const QColor color = image.palette ? QColor::fromRgba(systemRed)
                                       : QGuiApplication::palette().color(QPalette::WindowText);
    QIcon drawnIcon;
    for (const int side : {16, 22, 24, 32, 48, 64}) drawnIcon.addPixmap(drawn(symbol, side, color));
    return drawnIcon;
}

}  // namespace quillane::session
