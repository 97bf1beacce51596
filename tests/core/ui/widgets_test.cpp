/*
 * Checks buttons, a table, screen alignment and rating stars against a fake renderer and scripted
 * input. A test builds widgets on the shared gui_, lays them out or feeds input snapshots, then
 * reads positions, the commands collected in commands_, or the calls the fake recorded while
 * drawing to context_. Because gui_ and the recording live across the cases of a loop, tests that
 * count draw calls clear the record first, and a mouse button pressed in one case is released
 * before the next.
 */
#include "gui_fixture.h"
#include "ui/button.h"
#include "ui/image.h"
#include "ui/table.h"

namespace {

TEST_F(GuiTest, DefaultHotKeysFollowTheCommand)
{
    // Commands 6, -1 and 17 get no hot key at all: button -1, key 0 and keyboard frame -1. The
    // gamepad icon frame has no column of its own, since it must equal the button number, -1
    // included.
    const struct {
        int command;
        int gamepad_button;
        int key;
        int keyboard_frame;
    } cases[] = {
        {0, 1, 1, 1},   {3, 1, 1, 1},   {10, 1, 1, 1},  {7, 2, 59, 2}, {13, 3, 57, 4},  {6, -1, 0, -1},
        {1, 0, 28, 0},  {2, 0, 28, 0},  {4, 0, 28, 0},  {9, 0, 28, 0}, {15, 0, 28, 0}, {16, 0, 28, 0},
        {-1, -1, 0, -1}, {17, -1, 0, -1},
    };
    for (const auto& c : cases) {
        Button button(&gui_, "x", c.command, 0, 0, 1);
        EXPECT_EQ(button.gamepadButton(), c.gamepad_button) << c.command;
        EXPECT_EQ(button.gamepadIconFrame(), c.gamepad_button) << c.command;
        EXPECT_EQ(button.hotKey(), c.key) << c.command;
        EXPECT_EQ(button.keyboardIconFrame(), c.keyboard_frame) << c.command;
    }
}

TEST_F(GuiTest, TheDraftButtonAnswersTheMouseOnly)
{
    ui_button_draft draft(&gui_, "Later", GUI_COMMAND_DECLINE, 100, 100, 0);
    EXPECT_EQ(draft.getWidth(), 190);
    EXPECT_EQ(draft.hotKey(), 1);  // recorded, without effect
    // The key that hotKey() reports and gamepad button 1 are fed together, and neither may raise
    // the command. Comparing the whole vector after the click also shows that the command arrived
    // exactly once.
    input(InputSnapshot().key(1).pad(0, 1));
    EXPECT_TRUE(commands_.empty());
    click(draft);
    EXPECT_EQ(commands_, std::vector<int>{GUI_COMMAND_DECLINE});
}

TEST_F(GuiTest, ButtonCaptionsAreCentredBesideTheHotKeyIcon)
{
    // Bold 13 advances 6 pixels a character in the fake.
    const struct {
        // The button is 251 by 40 and the icon 30 wide. At 96 pixels the text centres on 251 / 2 =
        // 125, so x = 1077; at 102 it centres on the 221 pixels left of the icon, so x = 1000 +
        // 110 - 51 = 1059. Pressing moves the text one pixel right and down.
        std::string caption;
        bool pressed;
        int x;
        int y;
    } cases[] = {
        {std::string(16, 'a'), false, 1000 + 251 / 2 - 48, 500 + 20 - 6},  // 96 pixels: the whole button
        {std::string(17, 'a'), false, 1000 + 221 / 2 - 51, 500 + 20 - 6},  // 102 pixels: left of the icon
        {std::string(16, 'a'), true, 1000 + 251 / 2 - 48 + 1, 500 + 20 - 6 + 1},
    };
    for (const auto& c : cases) {
        Button button(&gui_, c.caption, 1, 1000, 500, 1);
        if (c.pressed) {
            gui_.setCursorPosition(1010, 510);
            input(InputSnapshot().press(0));
        }
        // Drops anything recorded before, so that the text and icon found below come from this one
        // draw.
        fake_.clear_calls();
        button.draw(context_);
        const FakeCallRecord text = textCall(c.caption);
        EXPECT_EQ(text.args[1], c.x) << c.caption.size();
        EXPECT_EQ(text.args[2], c.y) << c.caption.size();
        // The hot-key icon (Enter) sits 5 pixels from the right edge.
        const auto icon = drawsOf(GuiTile::HotkeysKeyboard, 0);
        ASSERT_EQ(icon.size(), 1u);
        EXPECT_EQ(icon[0].args[0], 1000 + 251 - 30 - 5);
        input(InputSnapshot().release(0));
    }
}

TEST_F(GuiTest, ButtonFramesFollowTheState)
{
    // Pressed wins over hovered, and a pressed style 1 button shares frame 0 with the idle one.
    // Disabled buttons have a frame per style: 3 for style 0, 4 for style 1.
    const struct {
        int style;
        bool pressed, hovered, enabled;
        int frame;
    } cases[] = {
        {1, true, true, true, 0}, {1, false, true, true, 1}, {1, false, false, true, 0},
        {0, false, false, true, 2}, {0, false, false, false, 3}, {1, false, false, false, 4},
    };
    for (const auto& c : cases) {
        fake_.clear_calls();
        gui_.drawButton(context_, 0, 0, c.style, c.pressed, c.hovered, c.enabled);
        EXPECT_EQ(drawsOf(GuiTile::Button, c.frame).size(), 1u) << c.frame;
    }
}

TEST_F(GuiTest, TableRowsHoldTheTallestVisibleCellWithItsMargins)
{
    Image tall(&gui_, gui_.tile(GuiTile::Cursor), 0);  // 48 x 48
    Image small(&gui_, gui_.tile(GuiTile::BadgeClock), 0);  // 36 x 36
    Image hidden(&gui_, gui_.tile(GuiTile::Circle), 0);
    // The first row is 50 high from tall, the second 20 + 30 = 50 from small and its bottom
    // margin, the third 0 because its widget is hidden: 100 in all. The column takes the wider
    // widget, 60.
    tall.setSize(40, 50);
    small.setSize(60, 20);
    small.setMargins(0, 0, 0, 30);
    hidden.setVisible(false);
    Table table(&gui_, 1, 3);
    table.setCell(0, 0, &tall);
    table.setCell(0, 1, &small);
    table.setCell(0, 2, &hidden);
    table.setCellAlignment(0, 0, Widget::kAlignCentre, Widget::kAlignTop);
    table.setCellAlignment(0, 1, Widget::kAlignLeft, Widget::kAlignMiddle);
    table.setCell(5, 0, &tall);  // outside the grid: ignored
    table.setX(100);
    table.setY(200);
    table.layout(1280, 720, context_);
    EXPECT_EQ(table.getHeight(), 100);
    EXPECT_EQ(table.getWidth(), 60);
    EXPECT_EQ(tall.x(), 100 + 30 - 20);
    EXPECT_EQ(tall.y(), 200);
    EXPECT_EQ(small.x(), 100);
    // The second row starts at 250 and small is centred in its full 50 pixels, giving 265. The
    // bottom margin raises the row height but does not shift the widget.
    EXPECT_EQ(small.y(), 250 + 25 - 10);
    // The point lies on tall, inside the table's own rectangle, and still the table does not claim
    // it.
    EXPECT_FALSE(table.contains(110, 210));

    // An empty row adds only the spacing.
    table.setSpacing(0, 7);
    // Three rows have two gaps, so the height is 114. Leaving the hidden row out of the spacing
    // would give 107.
    table.layout(1280, 720, context_);
    EXPECT_EQ(table.getHeight(), 100 + 2 * 7);
}

TEST_F(GuiTest, LayoutAlignsAgainstTheScreenWithMargins)
{
    // Margins are left, top, right, bottom. Centring uses the space between the margins: 1240 / 2
    // + 10 - 125 = 505 across and 660 / 2 + 20 - 20 = 330 down. Without alignment the
    // constructor's position stays and the margins have no effect.
    const struct {
        int horizontal, vertical;
        int x, y;
    } cases[] = {
        {Widget::kAlignLeft, Widget::kAlignTop, 10, 20},
        {Widget::kAlignRight, Widget::kAlignBottom, 1280 - 251 - 30, 720 - 40 - 40},
        {Widget::kAlignCentre, Widget::kAlignMiddle, (1280 - 30 - 10) / 2 + 10 - 125, (720 - 40 - 20) / 2 + 20 - 20},
        {Widget::kAlignNone, Widget::kAlignNone, 5, 6},
    };
    for (const auto& c : cases) {
        Button button(&gui_, "x", 1, 5, 6, 1);
        button.setMargins(10, 20, 30, 40);
        button.setAlignment(c.horizontal, c.vertical);
        button.layout(1280, 720, context_);
        EXPECT_EQ(button.x(), c.x);
        EXPECT_EQ(button.y(), c.y);
    }
}

TEST_F(GuiTest, RatingStarsShrinkUnlessHoveredAndFadeUnlessFilled)
{
    const int side = gui_.tile(GuiTile::Star).getFrameWidth(0);  // 38
    // A star at rest is 38 * 0.8 = 30.4, cut to 30, and drawn at 100 + (38 - 30) / 2 = 104 so that
    // it stays centred in the full-size square. Hovering restores 38 and full opacity even for an
    // empty star.
    const struct {
        bool filled, hovered;
        uint32_t colour;
        int size;
    } cases[] = {
        {false, false, 0x40ffffff, static_cast<int>(side * 0.8)},
        {true, false, 0xffffffff, static_cast<int>(side * 0.8)},
        {false, true, 0xffffffff, side},
    };
    for (const auto& c : cases) {
        fake_.clear_calls();
        gui_.drawRatingStar(context_, 100, 100, c.filled, c.hovered);
        const auto star = drawsOf(GuiTile::Star, 0);
        ASSERT_EQ(star.size(), 1u);
        EXPECT_EQ(star[0].color, c.colour);
        EXPECT_EQ(star[0].args[2], c.size);
        EXPECT_EQ(star[0].args[0], 100 + (side - c.size) / 2);
    }
}

}  // namespace
