/*
 * Ties the speed-test session to its screen while the state is active. Construction copies the
 * host's settings into the session's options on the player thread, activation starts a worker on
 * that session, and its results come back as messages that are turned into screen updates here.
 * The worker is stopped and joined on deactivation and again on destruction, so it cannot outlive
 * the session it runs.
 */
#include "player/states/speed_test_state.h"

#include "logger/logger.h"
#include "network.server-client.pb.h"
#include "player/player_gui.h"
#include "player/player_messages.h"
#include "player/player_url_and_language_settings.h"
#include "player/state_host.h"
#include "player/worker_threads.h"

namespace {

SpeedTestSession::Options sessionOptions(StateHost& host, SpeedTestSession::SecondsClock now_seconds)
{
    SpeedTestSession::Options options;
    options.network_test_disabled = host.isNetworkTestDisabled();
    options.russian = host.urlSettings().language() == GUI_LANGUAGE_RUSSIAN;
    options.server_modulus = host.settings().text(KR_ENV_SECURITY_GAME_SERVER_RSA_MODULUS);
    options.now_seconds = std::move(now_seconds);
    return options;
}

}  // namespace

PlayerStateSpeedTest::PlayerStateSpeedTest(StateHost* host, const SpeedTestDirection& direction)
    : PlayerStateSpeedTest(host, direction, makeSpeedTestScreen(host->gui()))
{
}

PlayerStateSpeedTest::PlayerStateSpeedTest(StateHost* host, const SpeedTestDirection& direction,
                                           std::unique_ptr<SpeedTestScreen> screen,
                                           SpeedTestSession::SecondsClock now_seconds)
    : AbstractPlayerState(host), mPing(direction.ping), mScreen(std::move(screen)),
      mSession(std::make_unique<SpeedTestSession>(*host, direction, sessionOptions(*host, std::move(now_seconds))))
{
}

PlayerStateSpeedTest::~PlayerStateSpeedTest()
{
    // The thread works through a raw pointer to mSession, so it has to end before the members are
    // destroyed.
    stopThread();
}

void PlayerStateSpeedTest::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_INFO, "Player now in PlayerStateSpeedTest state");
    if (AbstractPlayerGUI* gui = mHost->gui())
        gui->hideLoader();
    mScreen->show(context.context, mPing);
    mThread = std::thread([session = mSession.get()] { session->run(); });
}

void PlayerStateSpeedTest::deactivate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    stopThread();
    mScreen->hide(context.context);
    KR_LOG(KR_LOG_DEBUG, "Player leaved state");
}

void PlayerStateSpeedTest::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    if (command != SpeedTestScreen::kQuitCommand)
        return;
    // Quit stays disabled while the change of state is pending. The null next state is what ends
    // the client.
    mScreen->disableQuit();
    mHost->setNextState(nullptr);
}

bool PlayerStateSpeedTest::processMessage(kr_context* context, const ThreadMessageBase& message)
{
    KR_CHECK_THREAD(mPlayerThread);
    // The base class sees every message first, but its answer counts only for types not handled
    // below.
    const bool base_answer = AbstractPlayerState::processMessage(context, message);
    switch (message.type()) {
    case PLAYERMSG_SPEED_TEST_RESULT:
        // A payload of another type fails the cast: the message still counts as handled and the
        // screen stays as it was.
        if (const auto* result = dynamic_cast<const ArgsMessageBase<float>*>(&message))
            mScreen->setSpeed(result->value());
        return true;
    case PLAYERMSG_QUALITY_VERDICT:
        if (const auto* verdict = dynamic_cast<const ServerMessageBase<jx::network::protocol::sc::QualityVerdict>*>(&message))
            mScreen->showVerdict(verdict->message());
        return true;
    default:
        return base_answer;
    }
}

void PlayerStateSpeedTest::stopThread()
{
    // The stop request must precede the join, which would otherwise wait until the exchange ended
    // by itself.
    mSession->requestStop();
    join_worker_thread(mThread);
}
