// The live filter draws only what changed on the screen. Whatever changed, and however, the
// screen ends up showing the whole screen filtered: no rectangle is left from before.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>

#include "support/x11_desktop.h"

namespace quillane {
namespace {

constexpr Rect screen{0, 0, 640, 480};

// Windows of one colour each, made, painted, moved and stacked by the test on a connection of
// its own, over the page.
class Blocks {
public:
    explicit Blocks(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~Blocks() { xcb_disconnect(c_); }

    // A window of the colour (0xRRGGBB) over the rectangle, on top of the others.
    xcb_window_t show(Rect r, std::uint32_t rgb) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t id = xcb_generate_id(c_);
        // X reads these values in the order of the mask bits, so the background pixel comes before
        // override-redirect. The 1 keeps a window manager from moving or restacking the window.
        const std::uint32_t values[] = {rgb, 1};
        xcb_create_window(c_, 24, id, screen->root, std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.width),
                          std::uint16_t(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, id);
        // A new window starts on top of its siblings, so it goes at the end: blocks_ is kept in
        // stacking order, bottom first.
        blocks_.push_back({id, r, rgb, true});
        sync();
        return id;
    }
    void paint(xcb_window_t id, std::uint32_t rgb) {
        xcb_change_window_attributes(c_, id, XCB_CW_BACK_PIXEL, &rgb);
        // Changing the background alone doesn't repaint the window. Clearing it does, and a width
        // and height of 0 reach to its far edges.
        xcb_clear_area(c_, 0, id, 0, 0, 0, 0);
        find(id).rgb = rgb;
        sync();
    }
    void move(xcb_window_t id, int x, int y) {
        const std::uint32_t values[] = {std::uint32_t(x), std::uint32_t(y)};
        xcb_configure_window(c_, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        find(id).r = {double(x), double(y), find(id).r.width, find(id).r.height};
        sync();
    }
    void hide(xcb_window_t id) {
        xcb_unmap_window(c_, id);
        // The block stays in the list, so its id can still be looked up and its place in the stack
        // isn't lost.
        find(id).shown = false;
        sync();
    }
    void raise(xcb_window_t id) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c_, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        const auto block = std::ranges::find(blocks_, id, &Block::id);
        // Moves the block to the end and keeps the order of the rest: raising lower in letter,
        // lower, upper gives letter, upper, lower.
        std::rotate(block, block + 1, blocks_.end());
        sync();
    }

    // The picture with the blocks shown drawn over it, bottom to top.
    test::Pixels over(test::Pixels picture) const {
        for (const Block& block : blocks_) {
            if (!block.shown) continue;
            // Nothing is clipped here, so blocks have to lie fully inside the picture.
            for (int y = int(block.r.y); y < int(block.r.y + block.r.height); ++y) {
                for (int x = int(block.r.x); x < int(block.r.x + block.r.width); ++x) {
                    std::uint8_t* p = picture.at(x, y);
                    // Bytes are stored blue, green, red, alpha: 0xcc3333 becomes 33, 33, cc, ff.
                    p[0] = std::uint8_t(block.rgb);
                    p[1] = std::uint8_t(block.rgb >> 8);
                    p[2] = std::uint8_t(block.rgb >> 16);
                    p[3] = 255;
                }
            }
        }
        return picture;
    }

private:
    struct Block {
        xcb_window_t id;
        Rect r;
        std::uint32_t rgb;
        bool shown;
    };
    // The id must come from show(). An unknown one would dereference the end of the list.
    Block& find(xcb_window_t id) { return *std::ranges::find(blocks_, id, &Block::id); }
    // Requests are buffered and handled in order, so once this reply is back the server has
    // carried out everything sent before it. The caller owns the reply and has to free it.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    std::vector<Block> blocks_;
};

// nameOf() uses these values as indexes, so its names must stay in the same order.
enum class Change { smallChange, movedAway, unmapped, restacked, settingsChanged };

class DamagePath : public test::X11DesktopTest, public testing::WithParamInterface<Change> {};

TEST_P(DamagePath, TheScreenEndsUpShowingTheWholeScreenFiltered) {
    auto page = showPage(screen);
    Blocks blocks(xvfb.display());
    const xcb_window_t letter = blocks.show({300, 60, 40, 20}, 0x202020);
    const xcb_window_t lower = blocks.show({100, 100, 160, 120}, 0xcc3333);
    // Overlaps lower in x 180 to 260 and y 160 to 220, so raising lower changes those 80 × 60
    // pixels.
    const xcb_window_t upper = blocks.show({180, 160, 160, 120}, 0x33cc33);
    auto probe = startProbe(1);
    FilterSettings settings;
    // Works out the expected picture anew at each call, so the second check includes the change
    // made in between.
    const auto shown = [&] { return blocks.over(pageCorner(int(screen.width), int(screen.height))); };
    // The first picture has to be up before anything changes. Otherwise the change could be part
    // of the first full draw, and drawing only the damage would go untested.
    ASSERT_TRUE(showsFilteredPicture(screen, shown(), 1.0f, settings));
    switch (GetParam()) {
        case Change::smallChange: blocks.paint(letter, 0xeeeeee); break;
        case Change::movedAway: blocks.move(upper, 420, 320); break;
        case Change::unmapped: blocks.hide(upper); break;
        case Change::restacked: blocks.raise(lower); break;
        case Change::settingsChanged:
            // Takes the next of the three glasses and wraps from index 2 to 0, so the settings
            // differ from those on screen.
            settings.glasses = Glasses::allCases[(std::size_t(Glasses::Case(settings.glasses)) + 1) % 3];
            probe->signal(SIGUSR1);
            // Waits until the probe reports the new glasses, which shows that it chose the same
            // ones as the test.
            EXPECT_TRUE(test::says(*probe, "settings " + std::string(settings.glasses.rawValue())));
            break;
    }
    EXPECT_TRUE(showsFilteredPicture(screen, shown(), 1.0f, settings));
}

const char* nameOf(Change change) {
    static const char* const names[] = {"ASmallChange", "AWindowMovedAway", "AWindowUnmapped", "AWindowRaised",
                                        "ASettingsChange"};
    return names[int(change)];
}

// GoogleTest finds this through the enum's namespace and prints the name of a failing case in
// place of its raw value.
void PrintTo(Change change, std::ostream* os) { *os << nameOf(change); }

INSTANTIATE_TEST_SUITE_P(Changes, DamagePath,
                         testing::Values(Change::smallChange, Change::movedAway, Change::unmapped, Change::restacked,
                                         Change::settingsChanged),
                         [](const testing::TestParamInfo<Change>& info) { return std::string(nameOf(info.param)); });

}  // namespace
}  // namespace quillane
