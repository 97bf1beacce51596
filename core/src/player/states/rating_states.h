#pragma once
// The questionnaire at the end of a game, on its own full screen:
// - PlayerStateRating asks for the video and sound quality (five stars each) and whether lags
//   were noticed; its send button sends the answers to the game controller and the screen
//   stays until the game controller accepts them;
// - PlayerStateRatingDone thanks the user, closes everything and offers Quit, which ends the
//   client.
// Each state owns its widgets from activate to deactivate only; they are built on the GUI's
// widget root and are absent where the GUI has none.
//
// Player thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "player/states/abstract_player_state.h"

class BackgroundWidget;
class Button;
class PlayerGUI;
class RatingWidget;
class Static;
class Table;
class Widget;
class YesNoButton;

// The background and the widgets of one full-screen questionnaire page.
class RatingScreen {
public:
    static constexpr const char* kBackgroundTile = "rate_bg.txt";

    RatingScreen() = default;
    RatingScreen(const RatingScreen&) = delete;
    RatingScreen& operator=(const RatingScreen&) = delete;
    ~RatingScreen();

    // Releases the background's sprites, then deletes every widget.
    void clear(StateHost& host, kr_context* context);
    // Starts a page on the GUI's widget root: the background first, so that it is drawn first.
    // Null when the GUI has no widget root.
    PlayerGUI* begin(StateHost& host, kr_context* context);
    // A one-line or wrapping text in white, its layout to be measured afresh.
    Static* addText(PlayerGUI& root, int32_t text_index, int mode, bool title);
    // Keeps a widget of the page until clear.
    template <class W>
    W* keep(std::unique_ptr<W> widget)
    {
        W* raw = widget.get();
        mWidgets.push_back(std::move(widget));
        return raw;
    }

private:
    std::unique_ptr<BackgroundWidget> mBackground;
    std::vector<std::unique_ptr<Widget>> mWidgets;
};

class PlayerStateRating final : public AbstractPlayerState {
public:
    static constexpr int32_t kSendCommand = 8;

    explicit PlayerStateRating(StateHost* host);

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    PlayerStateId id() const override { return PlayerStateIdRating; }

private:
    RatingScreen mScreen;
    RatingWidget* mVideoRating = nullptr;
    RatingWidget* mSoundRating = nullptr;
    YesNoButton* mLagAnswer = nullptr;
};

class PlayerStateRatingDone final : public AbstractPlayerState {
public:
    static constexpr int32_t kQuitCommand = 8;

    explicit PlayerStateRatingDone(StateHost* host);

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    PlayerStateId id() const override { return PlayerStateIdRatingDone; }

private:
    RatingScreen mScreen;
    Button* mQuitButton = nullptr;
};
