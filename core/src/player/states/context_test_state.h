#pragma once
// The context test (launch behaviour 6): four screens the user pages through with Previous and
// Next, showing the background, the speed-test widget and the loader, so that the platform
// context and the GUI can be checked with no server involved. Quit ends the state machine.
// Player thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "player/states/abstract_player_state.h"

class BackgroundWidget;
class Button;
class InPlayerGui;
class SpeedTestWidget;
class Static;

class PlayerStateContextTest final : public AbstractPlayerState {
public:
    static constexpr int kCommandQuit = 8;
    static constexpr int kCommandPrevious = 9;
    static constexpr int kCommandNext = 10;
    static constexpr int kScreens = 4;

    // The GUI outlives the state.
    PlayerStateContextTest(StateHost* host, InPlayerGui& gui);
    ~PlayerStateContextTest() override;

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    PlayerStateId id() const override { return PlayerStateIdContextTest; }

    int currentScreen() const { return mScreen; }
    const std::string& captionText() const { return mCaptionText; }
    const Button* previousButton() const { return mPrevious.get(); }
    const Button* nextButton() const { return mNext.get(); }
    const Button* quitButton() const { return mQuit.get(); }

private:
    // Screen numbers outside 1 to 4 are logged and change nothing.
    void setScreen(int screen);

    InPlayerGui& mGui;
    kr_context* mContext = nullptr;  // from activate to deactivate
    std::unique_ptr<Static> mCaption;
    std::unique_ptr<BackgroundWidget> mBackground;
    std::unique_ptr<SpeedTestWidget> mSpeedTest;
    std::unique_ptr<Button> mQuit;
    std::unique_ptr<Button> mPrevious;
    std::unique_ptr<Button> mNext;
    uint8_t mScreen = 0;
    std::string mCaptionText;
};
