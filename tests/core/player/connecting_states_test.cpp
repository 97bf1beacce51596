// The connecting states in the real Player with the recording platform context and fakes: what
// each shows for the messages of its phase, and the initialization worker's outcomes and its
// end when the state is left while the services still connect.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player/player_messages.h"
#include "player/states/connecting_states.h"
#include "player_fixture.h"
#include "poll_until.h"

namespace {

using namespace std::chrono_literals;
using Kind = WorldEvent::Kind;

// Stands in for the media services: records the thread and the endpoints, then succeeds,
// throws, or waits until the input connection attempt is asked to stop.
class FakeServiceConnector : public ServiceConnector {
public:
    enum class Outcome { Connect, Fail, WaitForStop };

    FakeServiceConnector(TestWorld& world, Outcome outcome) : world_(world), outcome_(outcome) {}

    // Runs on the worker thread of the initialization state. Returning true leads to the
    // services-connected message, an exception to the end of the session with that exception's
    // code and title.
    bool connectServices(const StreamEndpoints& endpoints) override
    {
        caller_ = std::this_thread::get_id();
        video_port_ = endpoints.video.port;
        if (outcome_ == Outcome::Fail)
            throw BehaviorException("No audio stream", PlayerErrorConnectionLost, std::string("Audio"));
        // Blocks until the world has recorded that the input connection was told to stop, for at
        // most 10 seconds. The method returns true either way, so stopped_ is what tells a stop
        // from a timeout.
        if (outcome_ == Outcome::WaitForStop)
            stopped_ = kr_test::poll_until([this] { return world_.has(happened(Kind::InputConnectStopped)); }, {}, 10s);
        return true;
    }

    // Written by the worker; the test that compares it reads it only after seeing the
    // services-connected message in the pool.
    std::thread::id caller_;
    std::atomic<int32_t> video_port_{0};
    std::atomic<bool> stopped_{false};

private:
    TestWorld& world_;
    const Outcome outcome_;
};

class ConnectingStatesTest : public PlayerFixture {
protected:
    // Makes the session start in the given state: the hook sets it as the next state and the step
    // brings it in. The hook holds its own copy of make because it outlives this call. A failed
    // assertion returns only from this helper, so a test that must stop there wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void start_in(std::function<std::unique_ptr<AbstractPlayerState>(StateHost&)> make)
    {
        world().on_start_session = [make](StateHost& host, kr_player_io&) { host.setNextState(make(host)); };
        step();
        ASSERT_NE(player().currentState(), nullptr);
    }
    // The ports differ so that a test can tell which endpoint was used: 4002 is the video port.
    StreamEndpoints endpoints() const { return {{4001, 11}, {4002, 12}, {4003, 13}, ""}; }
};

TEST_F(ConnectingStatesTest, ResolveServerShowsTheSearchThenEachNoticeOfTheQueueAndTheLoading)
{
    start_in([](StateHost& host) { return std::make_unique<PlayerStateResolveServer>(&host); });
    EXPECT_EQ(player().currentState()->id(), PlayerStateIdResolveServer);
    EXPECT_EQ(world().of_kinds({Kind::ProgressShown, Kind::ModalShown}),
              std::vector<WorldEvent>({happened(Kind::ProgressShown, "", 100), happened(Kind::ModalShown)}));
    EXPECT_EQ(world().ga_events.back(), std::make_pair(static_cast<int>(GAEC_SHOW_SERVER_SEARCHING), 0));

    world().reset_events();
    // All four messages are posted before a single step, so the expected events also fix the order
    // of handling. The queue's 40 does not reach the progress bar: that notice gives only a modal.
    player().pool().post<InServerQueueMessage>("Queue", "You are third", 40);
    player().pool().post<LoadingProfilesMessage>("", "Profiles", 30);
    player().pool().post<ServerLoadingMessage>("Loading", "Almost");
    player().pool().post<ArgsMessageBase<std::string>>(PLAYERMSG_SERVER_LOAD_COMPLETE, "game loaded");
    step();
    // Loading profiles moves the bar only; load complete shows its modal, then 10 percent.
    EXPECT_EQ(world().of_kinds({Kind::ProgressShown, Kind::ModalShown}),
              std::vector<WorldEvent>({happened(Kind::ModalShown), happened(Kind::ProgressShown, "Profiles", 30),
                                       happened(Kind::ModalShown), happened(Kind::ModalShown),
                                       happened(Kind::ProgressShown, "", 10)}));
    const auto& events = world().ga_events;
    ASSERT_GE(events.size(), 3u);
    const std::vector<std::pair<int, int>> categories = {
        {GAEC_SHOW_QUEUE, 0}, {GAEC_SHOW_SERVER_LOADING, 0}, {GAEC_SHOW_GAME_LOADING, 0}};
    // Only the last three categories are compared, so earlier ones do not matter. Loading profiles
    // reports none, which is why four messages give three; the size check above keeps end() - 3
    // inside the vector.
    const std::vector<std::pair<int, int>> last(events.end() - 3, events.end());
    EXPECT_EQ(last, categories);
}

TEST_F(ConnectingStatesTest, TheCountdownStopsWhileAServerIsSoughtAndRunsOnceTheStreamsConnect)
{
    // WaitForStop holds the worker inside connectServices, so neither success nor failure moves
    // the initialization state on while its events are read.
    FakeServiceConnector connector(world(), FakeServiceConnector::Outcome::WaitForStop);
    const StreamEndpoints given = endpoints();
    const struct Case {
        const char* name;
        std::function<std::unique_ptr<AbstractPlayerState>(StateHost&)> make;
        bool timer_on;
    } cases[] = {
        {"resolve server", [](StateHost& host) { return std::make_unique<PlayerStateResolveServer>(&host); }, false},
        {"initialization",
         [&](StateHost& host) { return std::make_unique<PlayerStateInitialization>(&host, connector, given); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_launch());
        ASSERT_NO_FATAL_FAILURE(start_in(c.make));
        // The comparison below is with a list of exactly one request, so it also fails if a state
        // sets the timer twice or not at all.
        std::vector<WorldEvent> timer;
        for (const WorldEvent& event : world().of_kinds({Kind::ControllerAsked}))
            if (event.text == "setTimerEnabled")
                timer.push_back(event);
        EXPECT_EQ(timer, std::vector<WorldEvent>{happened(Kind::ControllerAsked, "setTimerEnabled", c.timer_on)});
    }
    // Locals are destroyed before the fixture is torn down, so the launch has to end inside the
    // test body: the state was given the connector by reference.
    end_launch();  // the worker ends while the connector it uses is still there
}

TEST_F(ConnectingStatesTest, InitializationConnectsTheServicesOnItsOwnThreadAndReportsThem)
{
    FakeServiceConnector connector(world(), FakeServiceConnector::Outcome::Connect);
    const StreamEndpoints given = endpoints();
    start_in([&](StateHost& host) { return std::make_unique<PlayerStateInitialization>(&host, connector, given); });
    EXPECT_EQ(player().currentState()->id(), PlayerStateIdInitialization);
    EXPECT_TRUE(world().has(happened(Kind::InputDevicesSet)));
    ASSERT_GE(io_->output_count, 1);
    EXPECT_EQ(io_->output[0].type, KR_PLAYER_OUT_RESET_GRAPHICS);

    // The worker's news reaches the player thread through the pool.
    bool connected = false;
    // The polling action is empty on purpose: the message is looked for in the pool itself, and a
    // step could let the player handle it first.
    EXPECT_TRUE(kr_test::poll_until(
        [&] {
            for (ThreadMessageLockedIterator message(player().pool()); message.valid(); message.next())
                connected = connected || message.current()->type() == PLAYERMSG_SERVICES_CONNECTED;
            return connected;
        },
        {}, 5s));
    EXPECT_EQ(connector.video_port_.load(), 4002);
    EXPECT_NE(connector.caller_, std::this_thread::get_id());
}

TEST_F(ConnectingStatesTest, AFailedServiceConnectionEndsTheSessionWithItsCodeAndTitle)
{
    FakeServiceConnector connector(world(), FakeServiceConnector::Outcome::Fail);
    const StreamEndpoints given = endpoints();
    start_in([&](StateHost& host) { return std::make_unique<PlayerStateInitialization>(&host, connector, given); });
    // The failure happens on the worker, so the player must be stepped while polling for it to act
    // on the news and change state.
    ASSERT_TRUE(kr_test::poll_until([&] { return player().currentState()->id() == PlayerStateIdFinalization; }, [&] { step(); },
                                    5s));
    EXPECT_EQ(current()->code, PlayerErrorConnectionLost);
    EXPECT_EQ(current()->title, "Audio");
}

TEST_F(ConnectingStatesTest, LeavingInitializationStopsTheInputAttemptBeforeWaitingForTheWorker)
{
    // If the state waited for the worker before stopping the input attempt, this connector would
    // sit out its 10 seconds and leave stopped_ false. That is how the last check tells the two
    // orders apart.
    FakeServiceConnector connector(world(), FakeServiceConnector::Outcome::WaitForStop);
    const StreamEndpoints given = endpoints();
    start_in([&](StateHost& host) { return std::make_unique<PlayerStateInitialization>(&host, connector, given); });
    // A host stop: no control link is open, so the session ends at once.
    player().stop(context_.context());
    step();
    EXPECT_EQ(current()->id(), PlayerStateIdFinalization);
    // The worker saw the stop request and ended before the state was gone.
    EXPECT_TRUE(connector.stopped_.load());
}

}  // namespace
