#pragma once
// The state of a speed test that the manager orders instead of a game: it shows the
// speed-test screen, runs the exchange with the speed-test server (SpeedTestSession) on the
// "Speed test" thread and shows the server's verdict, after which Quit ends the client.
//
// Threading: every operation runs on the player thread; the thread reaches the state only
// through the Player's pool (the TCP bandwidth, the verdict). Leaving the state stops the
// thread, which ends within the transport's and the network test library's short stop
// checks, and joins it.

#include <memory>
#include <thread>

#include "player/states/abstract_player_state.h"
#include "player/states/speed_test_screen.h"
#include "player/states/speed_test_session.h"

class PlayerStateSpeedTest final : public AbstractPlayerState {
public:
    // Reads the network-test switch, the GUI language and the game server's key from the
    // host. The screen is drawn on the host's GUI.
    PlayerStateSpeedTest(StateHost* host, const SpeedTestDirection& direction);
    // now_seconds: the keep-alive clock (the system clock when empty).
    PlayerStateSpeedTest(StateHost* host, const SpeedTestDirection& direction, std::unique_ptr<SpeedTestScreen> screen,
                         SpeedTestSession::SecondsClock now_seconds = {});
    // Stops and joins the thread, then closes the link.
    ~PlayerStateSpeedTest() override;

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    // Quit (8) ends the client.
    void processCommand(int32_t command) override;
    // The TCP bandwidth and the verdict.
    bool processMessage(kr_context* context, const ThreadMessageBase& message) override;
    PlayerStateId id() const override { return PlayerStateIdSpeedTest; }

private:
    void stopThread();

    const int32_t mPing;
    std::unique_ptr<SpeedTestScreen> mScreen;
    std::unique_ptr<SpeedTestSession> mSession;
    std::thread mThread;
};
