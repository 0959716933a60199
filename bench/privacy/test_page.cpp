#include "privacy/test_page.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstring>

namespace quillane::privacy {

namespace {

constexpr int width = 1600;
constexpr int height = 1000;
// 26 pixels at scale 2: 13 points, the size of body text on a desktop.
constexpr int bodySize = 26;

// Plain prose of our own, with the usual share of short words.
const char* const meetingHeading = "Notes from the planning meeting";
const char* const meeting =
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

const char* const journeyHeading = "A letter about the journey north";
const char* const journey =
    "Dear Anna, the train left the city an hour late because of a broken signal, so we missed the "
    "ferry and spent the night in a quiet hotel near the harbour. The owner cooked fish soup for the "
    "six of us who were stranded there, and an old sailor told stories about the winters when the "
    "whole bay froze and people walked across the ice to the island. In the morning the sea was calm "
    "and grey. The crossing took three hours, and we saw seals on the rocks at the mouth of the "
    "fjord. My cousin met us at the pier with his van, which smells of wet dogs and diesel, and drove "
    "us up the valley to the farm. The snow has melted on the lower fields, but the path to the "
    "summer huts is still closed. We help with the lambs every morning and walk along the river in "
    "the afternoon. Yesterday we found a nest of wild ducks under the bridge, with nine eggs in it. "
    "I will write again when we come back to the coast, probably at the end of next week, and I hope "
    "to bring you some of the smoked cheese that they make here in the old way.";

const char* const recipeHeading = "Bread for a cold morning";
const char* const recipe =
    "Mix the flour, the salt and a spoon of honey in a wide bowl, then pour in warm water slowly and "
    "stir until the dough holds together. Knead it on the table for ten minutes, cover it with a "
    "cloth and leave it near the stove for an hour. Shape two round loaves, cut a cross on top of "
    "each and bake them in a hot oven until the crust sounds hollow when you knock on it. Let them "
    "cool on a rack before you cut them, or the crumb turns heavy. A handful of seeds or oats on top "
    "gives the crust a bite, and a little butter melted in the water keeps the bread soft for days. "
    "If the kitchen is cold, the dough may need twice as long to rise; a bowl of hot water on the "
    "shelf beside it helps. Stale slices make good toast, or crumbs for the soup on Sunday.";

const char* const reportHeading = "How the repair went";
const char* const report =
    "The pump in the cellar stopped twice this winter. We opened it on Friday and found a cracked "
    "seal and a valve full of sand. Both parts were replaced, the pipe was rinsed, and the pump has "
    "run without a fault since then. Please tell me at once if you hear it knock again, or if the "
    "floor near the drain gets wet. The sand came in through the old well, whose cover has rusted "
    "through; a new cover is ordered and should arrive by the end of the month. Until then the "
    "filter in front of the pump has to be cleaned every week, which takes a few minutes with a "
    "brush and a bucket. The key to the cellar hangs on the hook behind the kitchen door, and the "
    "spare parts are in the grey box on the top shelf, next to the torch.";

// A block of text in a window, each `advance` pixels under the one before.
struct TextBlock {
    const char* text;
    const char* family;
    int pixelSize;
    bool bold;
    int advance;
};

struct Window {
    QRect area;
    QColor background;
    QColor ink;
    std::vector<TextBlock> blocks;
};

// The page's windows on the desktop, and the corner of its crop.
struct Layout {
    QColor desktop;
    std::vector<Window> windows;
    int cropX = 40;
};

const QColor white(255, 255, 255), black(0, 0, 0);
// A dark theme's colours: a near-black page, a light grey text.
const QColor darkPaper(30, 30, 30), lightInk(212, 212, 212);

std::vector<TextBlock> headingAndBody(const char* heading, const char* body) {
    return {{heading, "DejaVu Serif", 48, true, 110}, {body, "DejaVu Sans", bodySize, false, 0}};
}

Layout lightPage() {
    return {white, {{QRect(0, 0, width, height), white, black, headingAndBody(meetingHeading, meeting)}}};
}

Layout darkPage() {
    return {darkPaper, {{QRect(0, 0, width, height), darkPaper, lightInk, headingAndBody(journeyHeading, journey)}}};
}

// A dark editor beside a light browser, with a border of the desktop between them.
Layout mixedPage() {
    return {QColor(90, 90, 90),
            {{QRect(0, 0, width / 2 - 6, height), darkPaper, lightInk, headingAndBody(recipeHeading, recipe)},
             {QRect(width / 2 + 6, 0, width / 2 - 6, height), white, black, headingAndBody(reportHeading, report)}},
            width / 2 - 320};
}

// Headings at three and two times the body size, bold, each over a few lines of body text.
Layout largePage() {
    const int triple = 3 * bodySize, twice = 2 * bodySize;
    return {white,
            {{QRect(0, 0, width, height), white, black,
              {{"Harvest festival", "DejaVu Serif", triple, true, 100},
               {"Music, games and a long table of food for everyone who comes along, from noon until the "
                "lanterns are lit; the band plays twice, once after lunch and once at dusk.",
                "DejaVu Sans", bodySize, false, 90},
               {"Saturday in the old meadow", "DejaVu Sans", twice, true, 75},
               {"Children under twelve go in free, and the buses from the station run late that night, every "
                "half hour until midnight, stopping at the gate and at the square.",
                "DejaVu Sans", bodySize, false, 90},
               {"Fresh bread and honey", "DejaVu Sans", triple, true, 100},
               {"The bakers open their ovens at ten. Honey, cheese and apples from the farms of the valley are "
                "sold at the long stalls by the pond, and the money goes to the school.",
                "DejaVu Sans", bodySize, false, 90},
               {"Tickets sold at the gate", "DejaVu Serif", twice, true, 75},
               {"Bring a warm coat", "DejaVu Serif", triple, true, 0}}}}};
}

Picture pictureOf(const QImage& image) {
    Picture picture{image.width(), image.height(), std::vector<std::uint8_t>(std::size_t(image.width()) * image.height() * 4)};
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(picture.bytes.data() + std::size_t(y) * image.width() * 4, image.constScanLine(y),
                    std::size_t(image.width()) * 4);
    }
    return picture;
}

TestPage draw(const char* name, const Layout& layout) {
    // Premultiplied ARGB32 is blue, green, red, alpha in memory on a little-endian machine.
    QImage page(width, height, QImage::Format_ARGB32_Premultiplied);
    page.fill(layout.desktop);
    QPainter painter(&page);
    for (const Window& window : layout.windows) painter.fillRect(window.area, window.background);
    const Picture blank = pictureOf(page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    std::string text;
    for (const Window& window : layout.windows) {
        painter.setPen(window.ink);
        QRect room = window.area.adjusted(80, 60, -80, -60);
        for (const TextBlock& block : window.blocks) {
            QFont font(block.family);
            font.setPixelSize(block.pixelSize);
            font.setBold(block.bold);
            painter.setFont(font);
            painter.drawText(room, Qt::AlignLeft | Qt::TextWordWrap, block.text);
            room.setTop(room.top() + block.advance);
            text += std::string(block.text) + "\n";
        }
    }
    painter.end();
    return {name, pictureOf(page), blank, text, layout.cropX};
}

}  // namespace

std::vector<TestPage> makeTestPages() {
    return {draw("light", lightPage()), draw("dark", darkPage()), draw("mixed", mixedPage()),
            draw("large", largePage())};
}

}  // namespace quillane::privacy
