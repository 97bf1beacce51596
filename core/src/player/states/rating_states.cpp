/*
 * Builds the two questionnaire pages and turns their button commands into calls on the host.
 * RatingScreen owns a page's background and widgets, while the states keep raw pointers to the few
 * controls they read or change later. Those pointers are valid from activate until the screen is
 * cleared, so they are nulled before each clear. A page may be missing when the GUI cannot carry
 * one, and both states go on working without it.
 */
#include "player/states/rating_states.h"

#include <vector>

#include "logger/logger.h"
#include "player/player_gui.h"
#include "player/state_host.h"
#include "ui/background_widget.h"
#include "ui/button.h"
#include "ui/gui_texts.h"
#include "ui/player_gui.h"
#include "ui/rating_widget.h"
#include "ui/static.h"
#include "ui/table.h"
#include "ui/yes_no_button.h"

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr int kOneLine = 0;
constexpr int kWrapCentred = 2;
constexpr int kPrimaryStyle = 1;

int32_t index_of(GUIText text) { return static_cast<int32_t>(text); }

// With top alignment the top margin acts as the distance from the upper edge, so y places the
// widget vertically while it stays centred across.
void centre_at(Widget& widget, int y)
{
    widget.setAlignment(Widget::kAlignCentre, Widget::kAlignTop);
    widget.setMargins(0, y, 0, 0);
}
}  // namespace

// ---- RatingScreen

RatingScreen::~RatingScreen() = default;

// Can be called on an empty screen, as begin does for a first page. Raw pointers handed out by
// keep and addText dangle afterwards.
void RatingScreen::clear(StateHost& host, kr_context* context)
{
    AbstractPlayerGUI* gui = host.gui();
    // Releasing the sprites needs both the context and the GUI's resources. Without them the
    // release is skipped, but the background object is still destroyed below.
    if (mBackground && gui && gui->resources())
        mBackground->release(context, *gui->resources());
    // The cells go before the table and the background: the reverse of their creation.
    while (!mWidgets.empty())
        mWidgets.pop_back();
    mBackground.reset();
}

PlayerGUI* RatingScreen::begin(StateHost& host, kr_context* context)
{
    clear(host, context);
    AbstractPlayerGUI* gui = host.gui();
    // The old page is already gone at this point, so a null return leaves the screen empty rather
    // than showing the earlier page.
    if (!gui || !gui->widgetRoot() || !gui->resources())
        return nullptr;
    PlayerGUI* root = gui->widgetRoot();
    // Held apart from mWidgets, so that clear can release its sprites first and delete it after
    // the widgets.
    mBackground = std::make_unique<BackgroundWidget>(root);
    mBackground->load(context, *gui->resources(), kBackgroundTile);
    return root;
}

Static* RatingScreen::addText(PlayerGUI& root, int32_t text_index, int mode, bool title)
{
    auto text = std::make_unique<Static>(&root, root.text(text_index), mode,
                                         title ? root.fontBlack21() : root.fontBold13(), kWhite);
    text->invalidateLayout();
    return keep(std::move(text));
}

// ---- PlayerStateRating

PlayerStateRating::PlayerStateRating(StateHost* host) : AbstractPlayerState(host) {}

void PlayerStateRating::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    // Nulled before begin, which deletes the earlier widgets and may then return null;
    // processCommand relies on null meaning that there is no control.
    mVideoRating = mSoundRating = nullptr;
    mLagAnswer = nullptr;
    PlayerGUI* root = mScreen.begin(*mHost, context.context);
    if (!root)
        return;

    Static* title = mScreen.addText(*root, index_of(GUIText::RATE_THANKS), kOneLine, true);
    centre_at(*title, 150);
    Static* subtitle = mScreen.addText(*root, index_of(GUIText::RATE_PLEASE), kWrapCentred, false);
    centre_at(*subtitle, 200);
    // Fixes the width at 450 and keeps the current height.
    subtitle->setSize(450, subtitle->getHeight());

    Static* video_label = mScreen.addText(*root, index_of(GUIText::RATE_VIDEO), kOneLine, false);
    Static* sound_label = mScreen.addText(*root, index_of(GUIText::RATE_SOUND), kOneLine, false);
    Static* lag_label = mScreen.addText(*root, index_of(GUIText::RATE_LATENCY), kOneLine, false);
    mVideoRating = mScreen.keep(std::make_unique<RatingWidget>(root));
    mSoundRating = mScreen.keep(std::make_unique<RatingWidget>(root));
    mLagAnswer = mScreen.keep(std::make_unique<YesNoButton>(root));

    // Created after its cells, so clear, which pops from the back, deletes the table while the
    // cells it refers to still exist.
    Table* table = mScreen.keep(std::make_unique<Table>(root, 2, 3));
    const std::vector<std::pair<Widget*, Widget*>> rows{
        {video_label, mVideoRating}, {sound_label, mSoundRating}, {lag_label, mLagAnswer}};
    // Column 0 takes the label and column 1 its control: row 1, for instance, puts sound_label at
    // (0, 1) and mSoundRating at (1, 1). The table's size of 2 by 3 must be kept in step with the
    // rows listed above.
    for (size_t row = 0; row < rows.size(); ++row) {
        table->setCell(0, static_cast<int>(row), rows[row].first);
        table->setCell(1, static_cast<int>(row), rows[row].second);
    }
    table->setSpacing(20, 20);
    centre_at(*table, 270);

    Button* send = mScreen.keep(std::make_unique<Button>(root, root->text(GUIText::RATE_SEND), kSendCommand, 0, 0,
                                                         kPrimaryStyle));
    centre_at(*send, 500);
}

void PlayerStateRating::deactivate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    mVideoRating = mSoundRating = nullptr;
    mLagAnswer = nullptr;
    mScreen.clear(*mHost, context.context);
}

// Also works when no page could be built: the null controls then give 0, 0 and false.
void PlayerStateRating::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (command != kSendCommand)
        return;
    // Untouched controls answer "no stars" and "no lags". The screen stays until the game
    // controller accepts the answers.
    mHost->sendAssessment(mVideoRating ? mVideoRating->value() : 0, mSoundRating ? mSoundRating->value() : 0,
                          mLagAnswer ? mLagAnswer->value() : false);
}

// ---- PlayerStateRatingDone

PlayerStateRatingDone::PlayerStateRatingDone(StateHost* host) : AbstractPlayerState(host) {}

void PlayerStateRatingDone::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    mQuitButton = nullptr;
    // Only the page depends on the GUI; the services are disconnected below whether or not it
    // could be built.
    if (PlayerGUI* root = mScreen.begin(*mHost, context.context)) {
        Static* title = mScreen.addText(*root, index_of(GUIText::RATE_THANKS_RATE), kOneLine, true);
        Static* subtitle = mScreen.addText(*root, index_of(GUIText::RATE_TOGETHER), kOneLine, false);
        mQuitButton = mScreen.keep(
            std::make_unique<Button>(root, root->text(GUIText::BTN_EXIT), kQuitCommand, 0, 0, kPrimaryStyle));
        Table* table = mScreen.keep(std::make_unique<Table>(root, 1, 3));
        Widget* const cells[] = {title, subtitle, mQuitButton};
        // The bound matches both the three entries of cells and the table's three rows; a further
        // entry needs all three changed.
        for (int row = 0; row < 3; ++row) {
            table->setCell(0, row, cells[row]);
            table->setCellAlignment(0, row, Widget::kAlignCentre, Widget::kAlignTop);
        }
        table->setSpacing(20, 30);
        table->setAlignment(Widget::kAlignCentre, Widget::kAlignMiddle);
    }
    // The answers are in: nothing of the session is needed any more.
    mHost->disconnectServices(true);
}

void PlayerStateRatingDone::deactivate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    mQuitButton = nullptr;
    mScreen.clear(*mHost, context.context);
}

void PlayerStateRatingDone::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (command != kQuitCommand)
        return;
    // The button is null when the page was not built. It is disabled before the state change is
    // requested, so that it takes no second press.
    if (mQuitButton)
        mQuitButton->setEnabled(false);
    // A null successor means that no state follows, which ends the client.
    mHost->setNextState(nullptr);
}
