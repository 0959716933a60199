#include "privacy/test_page.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstring>

namespace quillane::privacy {

namespace {

constexpr int width = 1600;
constexpr int height = 1000;

const char* const heading = "Notes from the planning meeting";

// Plain prose of our own, with the usual share of short words.
const char* const body =
    "We met on Tuesday morning in the small room behind the library to plan the work of the coming "
    "season. Eleven people came, two of them for the first time, and the meeting ran a little over "
    "two hours. The first question was the budget. Last year we spent most of the money on paper, "
    "ink and the rent of the hall, and very little on the garden, which suffered for it. This year "
    "the treasurer proposed to move a fifth of the printing money to seeds, tools and a new fence "
    "along the north side, where the deer come through at night. After some debate the proposal was "
    "accepted with one vote against. Margaret will order the fence posts before the end of the month "
    "and ask her brother whether he can lend us his trailer to carry them. The second question was "
    "the autumn fair. The date stays the same, the third Saturday of October, but the fair will move "
    "from the car park to the meadow, so that children can play safely while their parents look at "
    "the stalls. We still need volunteers to bake bread, to sell tickets at the gate and to clean up "
    "in the evening. Please write your name on the list by the door if you can help for an hour or "
    "two. Finally, the roof of the shed leaks again after the storms of last week. Thomas thinks that "
    "new felt and a few battens will be enough, and he offered to do the repair himself if someone "
    "holds the ladder. We thanked everyone for coming, drank a last cup of tea and closed the meeting "
    "just before noon. The next meeting will be held on the first Monday of next month, at seven in "
    "the evening, in the same room.";

Picture pictureOf(const QImage& image) {
    Picture picture{image.width(), image.height(), std::vector<std::uint8_t>(std::size_t(image.width()) * image.height() * 4)};
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(picture.bytes.data() + std::size_t(y) * image.width() * 4, image.constScanLine(y),
                    std::size_t(image.width()) * 4);
    }
    return picture;
}

}  // namespace

TestPage makeTestPage() {
    // Premultiplied ARGB32 is blue, green, red, alpha in memory on a little-endian machine.
    QImage page(width, height, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    const Picture blank = pictureOf(page);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    QFont title("DejaVu Serif");
    title.setPixelSize(48);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(80, 60, width - 160, 80), Qt::AlignLeft, heading);
    // 26 pixels at scale 2: 13 points, the size of body text on a desktop.
    QFont text("DejaVu Sans");
    text.setPixelSize(26);
    painter.setFont(text);
    painter.drawText(QRect(80, 170, width - 160, height - 230), Qt::TextWordWrap, body);
    painter.end();
    return {pictureOf(page), blank, std::string(heading) + "\n" + body};
}

}  // namespace quillane::privacy
