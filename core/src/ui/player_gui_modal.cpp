// The modal messages of the PlayerGUI: a centred column of icon, title, text, timer, progress
// bar, picture and a row of buttons over a darkened screen, with an optional "FAQ" link at the
// bottom. Built either from a state's ModalMessage or from one of the fixed button sets.

#include <utility>

#include "logger/logger.h"
#include "ui/button.h"
#include "ui/image.h"
#include "ui/player_gui.h"
#include "ui/static.h"
#include "ui/table.h"
#include "ui/ui_fake.h"

namespace {

constexpr int kTitleWidth = 500;
constexpr int kTextWidth = 700;
constexpr int kButtonSpacing = 20;
constexpr uint32_t kLinkColour = 0xff1e90ff;

// Where a button of a fixed set takes its caption from.
struct SetButton {
    int text;    // language-table entry, or -1
    int caller;  // index into the caller's captions, or -1
    int command;
    uint8_t style;
    uint8_t enabled;
    int second_caller;  // caller caption of a wide button's second caption, or -1
};

// Lets a language entry share an int field with the -1 that means none.
constexpr int T(GUIText id)
{
    return static_cast<int>(id);
}

// Lists the buttons of a fixed set in the order in which addButtonTable places them. In each entry
// exactly one of text and caller is set, and the other is -1. An unknown set number falls back to
// a single OK button; set 5 is the one without buttons.
std::vector<SetButton> buttonSet(int set)
{
    switch (set) {
    case 1:
        return {{T(GUIText::BTN_YES), -1, 2, 1, 1, -1}, {T(GUIText::BTN_NO), -1, 3, 0, 1, -1}};
    case 2:
        return {{T(GUIText::BTN_RETRY), -1, 4, 1, 1, -1}, {T(GUIText::BTN_EXIT), -1, 10, 0, 1, -1}};
    case 3:
        return {{T(GUIText::BTN_RETRY), -1, 4, 1, 1, -1},
                {T(GUIText::BTN_GO_FAQ), -1, 7, 0, 1, -1},
                {T(GUIText::BTN_EXIT), -1, 10, 0, 1, -1}};
    case 4:
        return {{T(GUIText::BTN_SUPPORT), -1, 12, 0, 1, -1}, {T(GUIText::BTN_EXIT), -1, 10, 1, 1, -1}};
    case 5:
        return {};
    case 6:
        return {{-1, 0, 9, 0, 0, -1}, {-1, 1, 10, 1, 1, -1}};
    case 7:
        return {{-1, 0, 9, 1, 1, -1}, {-1, 1, 10, 0, 1, -1}};
    case 8:
        return {{T(GUIText::BTN_BUY), -1, 11, 1, 1, -1}, {T(GUIText::BTN_EXIT), -1, 10, 0, 1, -1}};
    case 9:
        // Needs three captions: 0 for the first button, 1 and 2 for the second. With only two
        // given, the second becomes a plain Button, because addButtonTable picks ButtonExt only
        // when the second caption is not empty.
        return {{-1, 0, 10, 0, 1, -1}, {-1, 1, 11, 1, 1, 2}};
    case 10:
        return {{-1, 0, 10, 0, 1, -1}, {-1, 1, 11, 1, 1, -1}};
    case 11:
        return {{T(GUIText::BTN_EXIT), -1, 10, 0, 1, -1}};
    case 12:
        return {{T(GUIText::BTN_CONTINUE_GAME), -1, 15, 1, 1, -1}, {T(GUIText::BTN_EXIT), -1, 10, 0, 1, -1}};
    default:
        return {{T(GUIText::BTN_OK), -1, 1, 1, 1, -1}};
    }
}

// A caller caption by position; a caller that passed too few gets an empty caption (logged)
// rather than a read past its list.
std::string callerCaption(const std::vector<std::string>& captions, int index, int set)
{
    // A negative index means that the entry takes nothing from the caller, so it is not logged. It
    // must be ruled out before the cast to size_t, which would make -1 a huge index.
    if (index < 0)
        return std::string();
    if (static_cast<size_t>(index) >= captions.size()) {
        KR_LOG(KR_LOG_WARNING, "Button set %d needs caption %d, only %zu given", set, index, captions.size());
        return std::string();
    }
    return captions[static_cast<size_t>(index)];
}

}  // namespace

// Creates a widget owned by modal_widgets_ and returns a plain pointer for setting it up. The
// pointer is taken before the move empties the unique_ptr, and is valid until closeModal destroys
// the widget.
template <class W, class... Args>
W* PlayerGUI::makeModalWidget(Args&&... args)
{
    auto widget = std::make_unique<W>(this, std::forward<Args>(args)...);
    W* raw = widget.get();
    modal_widgets_.push_back(std::move(widget));
    return raw;
}

void PlayerGUI::beginModal()
{
    // A press begun before the modal opened must not click the widget underneath on release.
    if (capture_ != nullptr)
        capture_->cancelPress();
    // Has to come before any new part is made, because it also releases modal_picture_ and
    // deactivates the tips, which would undo the new message's own.
    closeModal();
    // Everything created from here on is drawn above the backdrop.
    first_modal_widget_ = static_cast<int>(widgets_.size());
}

// Icon numbers start at 1 and frames at 0, so icon 5 shows frame 4. Both callers skip the call for
// 0, which means no icon.
Image* PlayerGUI::addModalIcon(int icon)
{
    Image* image = makeModalWidget<Image>(tile(GuiTile::ModalIcons), icon - 1);
    image->setMargins(0, 0, 0, 35);
    return image;
}

Image* PlayerGUI::addModalPicture(const std::string& png)
{
    // On failure the result is null, addColumn leaves the part out, and the message appears
    // without its picture.
    if (!modal_picture_.loadFromMemory(kModalPictureName, png))
        return nullptr;
    Image* image = makeModalWidget<Image>(modal_picture_, 0);
    image->setMargins(0, 25, 0, 0);
    return image;
}

void PlayerGUI::addFaqLink()
{
    TextBlock block;
    block.add(TextSpan("FAQ", fontLight16(), kLinkColour, 1, GUI_COMMAND_FAQ));
    Static* link = makeModalWidget<Static>(block, false, nullptr);
    link->setAlignment(Widget::kAlignCentre, Widget::kAlignBottom);
    link->setMargins(0, 0, 0, 20);
    link->invalidateLayout();
}

// Makes one row with a column per button, in the given order. An empty list still yields a table,
// so finishModal has one to lay out.
Table* PlayerGUI::addButtonTable(const std::vector<ModalButton>& buttons)
{
    std::vector<Widget*> cells;
    for (const ModalButton& button : buttons) {
        Button* widget = nullptr;
        if (!button.second_caption.empty())
            widget = makeModalWidget<ButtonExt>(button.caption, button.second_caption, button.command, 0, 0,
                                                button.style);
        else
            widget = makeModalWidget<Button>(button.caption, button.command, 0, 0, button.style);
        widget->setEnabled(button.enabled != 0);
        cells.push_back(widget);
    }
    Table* table = makeModalWidget<Table>(static_cast<int>(cells.size()), 1);
    table->setSpacing(kButtonSpacing, 0);
    for (size_t column = 0; column < cells.size(); ++column)
        table->setCell(static_cast<int>(column), 0, cells[column]);
    return table;
}

// Stacks the parts from top to bottom and skips null ones without using up a row: with no icon,
// the title goes to row 0 and the text to row 1. The row count must be at least the number of
// non-null parts. It may be larger, as when a picture was counted but failed to load; the last row
// then gets no cell.
Table* PlayerGUI::addColumn(int rows, const std::vector<Widget*>& parts)
{
    Table* column = makeModalWidget<Table>(1, rows);
    column->setAlignment(Widget::kAlignCentre, Widget::kAlignMiddle);
    int row = 0;
    for (Widget* part : parts) {
        if (part == nullptr)
            continue;
        column->setCell(0, row, part);
        column->setCellAlignment(0, row, Widget::kAlignCentre, Widget::kAlignTop);
        ++row;
    }
    return column;
}

// Last step of both overloads, run once all the widgets exist. button_table must not be null.
// Hover is refreshed after the layout, because a different widget may now lie under a cursor that
// has not moved.
void PlayerGUI::finishModal(kr_context* context, Table* button_table)
{
    modal_open_ = true;
    for (size_t index = 0; index < widgets_.size(); ++index) {
        if (widgets_[index]->isVisible())
            widgets_[index]->layout(screen_width_, screen_height_, context);
    }
    // The buttons follow the table's final position.
    button_table->layout(screen_width_, screen_height_, context);
    refreshHover();
}

void PlayerGUI::showModalMessage(kr_context* context, const ModalMessage& message)
{
    beginModal();
    // Counts the cells in advance, because the column table takes its size at creation. The
    // conditions that add a row must match those that put a part into the list for addColumn.
    int rows = message.buttons.empty() ? 0 : 1;
    Image* icon = nullptr;
    if (message.icon != 0) {
        ++rows;
        icon = addModalIcon(message.icon);
    }
    Image* picture = nullptr;
    if (!message.picture.empty()) {
        ++rows;
        picture = addModalPicture(message.picture);
    }
    UiTimer* timer = nullptr;
    if (message.timer) {
        // A hidden timer takes no row, but it is still created because the title is given it.
        if (!message.timer_hidden)
            ++rows;
        timer = makeModalWidget<UiTimer>(message.timer_start, clock_);
        timer->setMargins(0, 0, 0, 30);
        timer->setVisible(!message.timer_hidden);
    }
    Static* title = nullptr;
    if (!message.title.empty()) {
        ++rows;
        title = makeModalWidget<Static>(message.title, true, timer);
        title->setSize(kTitleWidth, 0);
        // A hidden timer counts here too, so the title then also gets the smaller margin.
        title->setMargins(0, 0, 0, timer != nullptr ? 15 : 30);
        title->invalidateLayout();
    }
    UiFake* progress = nullptr;
    if (message.progress) {
        ++rows;
        progress = makeModalWidget<UiFake>(progress_bar_);
    }
    Static* text = nullptr;
    if (!message.text.empty()) {
        ++rows;
        text = makeModalWidget<Static>(message.text, true, nullptr);
        text->setSize(kTextWidth, 0);
        text->setMargins(0, 0, 0, 40);
        text->invalidateLayout();
    }
    if (message.icon != 0 && message.icon != 5 && message.icon != 6)
        addFaqLink();

    Table* buttons = addButtonTable(message.buttons);
    Widget* timer_part = timer != nullptr && !message.timer_hidden ? timer : nullptr;
    // This is the order on screen, not that of creation: the timer had to exist before the title,
    // yet stands below the text.
    Table* column = addColumn(rows, {icon, title, text, timer_part, progress, picture,
                                     message.buttons.empty() ? nullptr : buttons});
    if (progress != nullptr)
        progress->setTable(column);
    if (message.tips)
        tips_.activate();
    finishModal(context, buttons);
}

void PlayerGUI::showModalMessage(kr_context* context, const TextBlock& title_block, const TextBlock& text_block,
                                 int button_set, int icon_frame, const std::vector<std::string>& captions,
                                 const std::string& picture_bytes)
{
    beginModal();
    // Starts at 1 because the button table always takes a row here, even for set 5.
    int rows = 1;
    Image* icon = nullptr;
    if (icon_frame != 0) {
        ++rows;
        icon = addModalIcon(icon_frame);
    }
    Image* picture = nullptr;
    if (!picture_bytes.empty()) {
        ++rows;
        picture = addModalPicture(picture_bytes);
    }
    Static* title = nullptr;
    if (!title_block.empty()) {
        ++rows;
        title = makeModalWidget<Static>(title_block, false, nullptr);
        title->setMargins(0, 0, 0, 30);
        title->invalidateLayout();
    }
    Static* text = nullptr;
    if (!text_block.empty()) {
        ++rows;
        text = makeModalWidget<Static>(text_block, true, nullptr);
        text->setSize(kTextWidth, 0);
        text->setMargins(0, 0, 0, 40);
        text->invalidateLayout();
    }
    // Unlike in the ModalMessage overload, a message without an icon and one with icon 6 get the
    // link too.
    if (icon_frame != 5)
        addFaqLink();

    std::vector<ModalButton> buttons;
    for (const SetButton& entry : buttonSet(button_set)) {
        ModalButton button;
        button.caption = entry.text >= 0 ? language_.text(entry.text) : callerCaption(captions, entry.caller, button_set);
        button.second_caption = callerCaption(captions, entry.second_caller, button_set);
        button.command = entry.command;
        button.style = entry.style;
        button.enabled = entry.enabled;
        buttons.push_back(std::move(button));
    }
    Table* button_table = addButtonTable(buttons);
    addColumn(rows, {icon, title, text, picture, button_table});
    finishModal(context, button_table);
}

// Also runs before each new message, so it must work with nothing open; the picture, tips and
// experiment buttons are cleared either way. The picture is released after the widgets, since an
// Image was built on it.
void PlayerGUI::closeModal()
{
    if (modal_open_) {
        // Taken out first: a widget's destructor must find the list in a settled state.
        std::vector<std::unique_ptr<Widget>> closing = std::move(modal_widgets_);
        modal_widgets_.clear();
        // Destroys the widgets in order of creation; modal_open_ stays true until the last is
        // gone.
        for (std::unique_ptr<Widget>& widget : closing)
            widget.reset();
        modal_open_ = false;
    }
    modal_picture_.release();
    tips_.deactivate();
    deleteExperimentButtons();
}
