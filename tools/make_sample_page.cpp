// Draws the sample page that `scripts/run` filters: dark text on a light background, the size
// of a 1512 × 982 point display at scale 2. Run once with QT_QPA_PLATFORM=offscreen; the
// result is kept in samples/page.png.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) return 2;
    QImage page(3024, 1964, QImage::Format_RGB32);
    page.fill(QColor(0xFA, 0xF8, 0xF2));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    QFont title("DejaVu Serif");
    title.setPixelSize(72);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(160, 120, 2700, 120), Qt::AlignLeft, "Quarterly notes: private");
    QFont body("DejaVu Sans");
    body.setPixelSize(40);
    painter.setFont(body);
    const QString paragraph =
        "The figures on this page are for the reader alone. Without the coloured glasses the screen is a "
        "field of dots; through them the letters stand out, dark on a bright page. Revenue rose in every "
        "region, led by the north at 14.2 per cent, while costs held steady. The board meets again on the "
        "fourth; please bring the signed forms and your questions about the new office.";
    int y = 300;
    for (int i = 0; i < 6; ++i) {
        painter.drawText(QRect(160, y, 2700, 260), Qt::TextWordWrap, paragraph);
        y += 270;
    }
    painter.end();
    return page.save(argv[1]) ? 0 : 1;
}
