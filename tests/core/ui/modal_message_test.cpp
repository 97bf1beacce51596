/*
 * Checks how PlayerGUI builds, draws and closes its modal message. A modal comes either from a
 * button set number with the caller's captions or from a ModalMessage description, and the two
 * follow different rules for the help link. The tests look up the resulting widgets by type, click
 * them through input snapshots and read the commands the fixture has recorded. Looks and positions
 * are checked on the widgets and on the fake context's draw calls, with the manual clock moving
 * the timer.
 */
#include "gui_fixture.h"
#include "ui/button.h"
#include "ui/image.h"
#include "ui/static.h"
#include "ui/table.h"
#include "ui/ui_fake.h"

namespace {

// An empty second_caption also demands that the button is not a ButtonExt.
struct ExpectedButton {
    std::string caption;
    int command;
    int style;  // 1: the primary look
    bool enabled;
    std::string second_caption;  // a wide button's
};

// Keeps the GUI's own order, on which the tests' indices rest. The cast also accepts derived
// types, so a ButtonExt is found among the Buttons. The GUI owns the widgets: ask again after a
// modal is replaced or closed, as the old pointers must not be used.
template <class W>
std::vector<W*> modalWidgetsOf(const PlayerGUI& gui)
{
    std::vector<W*> found;
    for (const auto& widget : gui.modalWidgets())
        if (auto* typed = dynamic_cast<W*>(widget.get()))
            found.push_back(typed);
    return found;
}

bool hasFaqLink(const PlayerGUI& gui)
{
    // The link is known by its shape: a Static with exactly one run of text, which carries the FAQ
    // command.
    for (Static* text : modalWidgetsOf<Static>(gui))
        if (text->textBlock().spans().size() == 1 && text->textBlock().spans()[0].command == GUI_COMMAND_FAQ)
            return true;
    return false;
}

TEST_F(GuiTest, ButtonSets)
{
    // Sets 6, 7, 9 and 10 take these captions; the others bring their own and ignore them. Set 9
    // uses all three, the third as the second caption of its wide button.
    const std::vector<std::string> captions = {"c0", "c1", "c2"};
    const struct {
        int set;
        std::vector<ExpectedButton> buttons;
    } cases[] = {
        {0, {{"OK", 1, 1, true, ""}}},
        {1, {{"Yes", 2, 1, true, ""}, {"No", 3, 0, true, ""}}},
        {2, {{"Retry", 4, 1, true, ""}, {"Quit", 10, 0, true, ""}}},
        {3, {{"Retry", 4, 1, true, ""}, {"Get help", 7, 0, true, ""}, {"Quit", 10, 0, true, ""}}},
        {4, {{"Report a bug", 12, 0, true, ""}, {"Quit", 10, 1, true, ""}}},
        {5, {}},
        {6, {{"c0", 9, 0, false, ""}, {"c1", 10, 1, true, ""}}},
        {7, {{"c0", 9, 1, true, ""}, {"c1", 10, 0, true, ""}}},
        {8, {{"Subscribe", 11, 1, true, ""}, {"Quit", 10, 0, true, ""}}},
        {9, {{"c0", 10, 0, true, ""}, {"c1", 11, 1, true, "c2"}}},
        {10, {{"c0", 10, 0, true, ""}, {"c1", 11, 1, true, ""}}},
        {11, {{"Quit", 10, 0, true, ""}}},
        {12, {{"Continue game", 15, 1, true, ""}, {"Quit", 10, 0, true, ""}}},
        {13, {{"OK", 1, 1, true, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // Each pass replaces the modal of the pass before, so the lookup below sees the buttons of
        // the current set alone.
        gui_.showModalMessage(context_, TextBlock(), TextBlock(), c.set, 1, captions, std::string());
        const std::vector<Button*> buttons = modalWidgetsOf<Button>(gui_);
        ASSERT_EQ(buttons.size(), c.buttons.size());
        for (size_t index = 0; index < buttons.size(); ++index) {
            const ExpectedButton& expected = c.buttons[index];
            EXPECT_EQ(buttons[index]->caption(), expected.caption);
            EXPECT_EQ(buttons[index]->command(), expected.command);
            EXPECT_EQ(buttons[index]->style(), expected.style);
            EXPECT_EQ(buttons[index]->isEnabled(), expected.enabled);
            auto* wide = dynamic_cast<ButtonExt*>(buttons[index]);
            EXPECT_EQ(wide != nullptr, !expected.second_caption.empty());
            if (wide != nullptr) {
                EXPECT_EQ(wide->secondCaption(), expected.second_caption);
            }
        }
    }
}

TEST_F(GuiTest, ADisabledButtonIsDrawnGreyAndItsClickEmitsNothing)
{
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 6, 1, {"Wait", "Quit"}, std::string());
    fake_.clear_calls();
    drawFrame();
    EXPECT_EQ(textCall("Wait").color, 0xff2c333eu);
    EXPECT_EQ(textCall("Quit").color, 0xffffffffu);
    // Button 0 is "Wait", the one that set 6 creates disabled. The click goes to its middle, so
    // the missing command is due to its state and not to a miss.
    click(*modalWidgetsOf<Button>(gui_)[0]);
    EXPECT_TRUE(commands_.empty());
}

TEST_F(GuiTest, CallerCaptionsThatRunShortGiveEmptyCaptions)
{
    // Set 9 reads three captions and gets one: the first button takes it, and the second is still
    // built, with an empty caption.
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 9, 1, {"only one"}, std::string());
    const std::vector<Button*> buttons = modalWidgetsOf<Button>(gui_);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->caption(), "only one");
    EXPECT_EQ(buttons[1]->caption(), "");
}

TEST_F(GuiTest, TheFaqLinkAndTheIconDependOnTheBuilder)
{
    // With a set number the link is there unless the icon is 5. With a description, icon 2 is the
    // one icon tried here that brings it.
    const struct {
        bool from_description;
        int icon;
        bool link;
    } cases[] = {
        {false, 0, true}, {false, 5, false}, {false, 6, true}, {false, 2, true},
        {true, 0, false}, {true, 5, false},  {true, 6, false}, {true, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from_description << " icon " << c.icon);
        if (c.from_description) {
            ModalMessage message;
            message.icon = c.icon;
            gui_.showModalMessage(context_, message);
        } else {
            gui_.showModalMessage(context_, TextBlock(), TextBlock(), 5, c.icon, {}, std::string());
        }
        EXPECT_EQ(hasFaqLink(gui_), c.link);
        const std::vector<Image*> images = modalWidgetsOf<Image>(gui_);
        ASSERT_EQ(images.size(), c.icon != 0 ? 1u : 0u);
        if (c.icon != 0) {
            // Icon 0 means no image, so the frames count from icon 1: icon 5 shows frame 4.
            EXPECT_EQ(images[0]->frame(), c.icon - 1);
        }
    }
}

TEST_F(GuiTest, TheFaqLinkEmitsItsCommandAndLeavesTheModalOpen)
{
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 5, 0, {}, std::string());
    // The frame is drawn before the link's position is read and the click is aimed at it.
    drawFrame();
    Static* link = modalWidgetsOf<Static>(gui_).at(0);
    EXPECT_EQ(link->y() + link->getHeight(), 720 - 20);  // at the bottom, 20 pixels up
    // The click leaves the cursor on the link, which is why the later draw shows it hovered.
    click(*link);
    EXPECT_EQ(commands_, std::vector<int>{GUI_COMMAND_FAQ});
    EXPECT_TRUE(gui_.isModalOpen());
    // Hovered, the link is underlined in its own colour.
    fake_.clear_calls();
    gui_.draw(context_);
    ASSERT_EQ(fake_.count(FakeCall::fill_rect), 1u);
    EXPECT_EQ(fake_.calls_of(FakeCall::fill_rect)[0].color, 0xff1e90ffu);
}

TEST_F(GuiTest, AHiddenTimerStaysOutOfTheColumnButRunsInTheTitle)
{
    TextBlock title;
    title.add(TextSpan("Waiting", gui_.fontBold13(), 0xffffffff));
    ModalMessage message;
    message.title = title;
    message.timer = 1;
    message.timer_hidden = 1;
    // Starting from 3599 seconds, the one second that the clock advances below makes 3600, which
    // rolls over to "01:00:00".
    message.timer_start = 3599;
    message.buttons.push_back(ModalButton{1, 1, 3, "Cancel", ""});
    gui_.showModalMessage(context_, message);

    const std::vector<UiTimer*> timers = modalWidgetsOf<UiTimer>(gui_);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_FALSE(timers[0]->isVisible());
    const std::vector<Table*> tables = modalWidgetsOf<Table>(gui_);
    ASSERT_EQ(tables.size(), 2u);
    // A visible timer would be a row of its own between these two.
    EXPECT_EQ(tables[1]->rows(), 2);  // title and buttons

    clock_.advance(std::chrono::seconds(1));
    fake_.clear_calls();
    drawFrame();
    const std::vector<std::string> texts = textsDrawn();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "01:00:00"), texts.end());  // the title's last run
    // The text list shows that the time was drawn; this shows that it is the last run of the
    // title's own block, after "Waiting".
    EXPECT_EQ(modalWidgetsOf<Static>(gui_)[0]->textBlock().spans().back().text, "01:00:00");
}

TEST_F(GuiTest, TheModalColumnIsCentredAndTheProgressBarReturnsWhenItCloses)
{
    TextBlock text(TextBlock::kCentre);
    text.add(TextSpan("Loading the game", gui_.fontRegular13(), 0xffffffff));
    ModalMessage message;
    message.text = text;
    message.progress = 1;
    message.tips = 1;
    message.buttons.push_back(ModalButton{1, 1, 10, "Quit", ""});
    // The bar is already running when the modal opens; the modal takes over this same bar and does
    // not make another.
    gui_.setProgress(40, "step", true);
    gui_.showModalMessage(context_, message);
    EXPECT_TRUE(gui_.progressBar().isEmbedded());
    EXPECT_TRUE(gui_.progressBar().isActive());
    EXPECT_TRUE(gui_.tips().isActive());
    drawFrame();

    // The column is the last table of the modal. Its centre has to fall on 640, 360, the middle of
    // the 1280 by 720 screen.
    const Table* column = modalWidgetsOf<Table>(gui_).back();
    EXPECT_EQ(column->x(), 640 - column->getWidth() / 2);
    EXPECT_EQ(column->y(), 360 - column->getHeight() / 2);
    // The parts stand one under another, each centred in the column.
    const UiFake* progress = modalWidgetsOf<UiFake>(gui_).at(0);
    const Button* quit = modalWidgetsOf<Button>(gui_).at(0);
    EXPECT_LT(progress->y(), quit->y());
    EXPECT_EQ(quit->x(), column->x() + column->getWidth() / 2 - quit->getWidth() / 2);
    EXPECT_EQ(gui_.progressBar().x(), progress->x());

    // Closing undoes what the modal switched on: the bar leaves the column and goes inactive with
    // its percent back at 0, not at the 40 set earlier, and the tips stop.
    gui_.closeModal();
    EXPECT_FALSE(gui_.progressBar().isEmbedded());
    EXPECT_FALSE(gui_.progressBar().isActive());
    EXPECT_EQ(gui_.progressBar().percent(), 0);
    EXPECT_FALSE(gui_.tips().isActive());
}

TEST_F(GuiTest, ASecondModalReplacesTheFirstAndKeepsTheWidgetsBeforeIt)
{
    // The constructor enters the button in the GUI's widget list, so it takes index 0 and the
    // modal's widgets begin at 1.
    Button before(&gui_, "Menu", 13, 10, 10, 0);
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 1, 1, {}, std::string());
    const size_t first_count = gui_.widgets().size();
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 3, 1, {}, std::string());
    EXPECT_EQ(gui_.firstModalWidget(), 1);
    EXPECT_EQ(gui_.widgets().front(), &before);
    // Set 1 has two buttons and set 3 has three, while the rest of the modal is the same. Had the
    // first modal's widgets stayed, the count would have grown by far more than one.
    EXPECT_EQ(gui_.widgets().size(), first_count + 1);  // one button more
    EXPECT_EQ(modalWidgetsOf<Button>(gui_).size(), 3u);

    // The backdrop is drawn just before the first modal widget, over the older one.
    fake_.clear_calls();
    gui_.draw(context_);
    const auto backdrop = drawsOf(GuiTile::ModalBackdrop, 0);
    ASSERT_EQ(backdrop.size(), 1u);
    EXPECT_EQ(backdrop[0].color, 0xff000000u);
    EXPECT_EQ(backdrop[0].args[2], 1280 + 40);
}

TEST_F(GuiTest, APictureThatDoesNotDecodeIsLeftOut)
{
    ModalMessage message;
    // No icon is set, so an Image among the widgets could come only from this picture.
    message.picture = "not a png";
    gui_.showModalMessage(context_, message);
    EXPECT_TRUE(modalWidgetsOf<Image>(gui_).empty());
    EXPECT_EQ(modalWidgetsOf<Table>(gui_).size(), 2u);  // still built
}

}  // namespace
