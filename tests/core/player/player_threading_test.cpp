// The Player and other threads: posts into its pool, the state machine kept on the player
// thread, and worker threads of states joined outside the pool's lock and before the parts they
// use are freed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "network.server-client.pb.h"
#include "player/input_service.h"
#include "player/player_messages.h"
#include "player/states/service_time_states.h"
#include "player_fixture.h"
#include "poll_until.h"

namespace {

using PlayerThreading = PlayerFixture;

constexpr PlayerMessageId kWorkerTick = PLAYERMSG_TRIAL_GAME_EXIT;
constexpr PlayerMessageId kTestTrigger = PLAYERMSG_TRIAL_GAME_CONTINUE;

// A worker that posts into the Player's pool until its owner joins it, the way a state's
// thread reports progress.
class PostingWorker {
public:
    explicit PostingWorker(StateHost& player)
        : thread_([this, &player] {
              while (!stop_) {
                  player.pool().post<SimpleMessage>(kWorkerTick);
                  posts_.fetch_add(1);
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    ~PostingWorker() { join(); }
    void join()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int posts() const { return posts_.load(); }
    bool joined() const { return !thread_.joinable(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> posts_{0};
    std::thread thread_;
};

// A state that owns a posting worker and joins it when it is destroyed.
std::unique_ptr<TestState> make_worker_state(TestWorld& world, StateHost& player, const std::string& name,
                                             std::shared_ptr<PostingWorker>& worker)
{
    auto state = make_test_state(world, player, name);
    auto owned = std::make_shared<PostingWorker>(player);
    worker = owned;
    state->on_destroy = [owned](TestState&) { owned->join(); };
    state->on_message = [](TestState&, const ThreadMessageBase& message) { return message.type() == kWorkerTick; };
    return state;
}

// Mended: a handler that joins a thread posting into the pool would wait for ever, since the
// pool stays locked for the whole drain. The state asks for the next state instead; the switch,
// after the lock is released, destroys it and joins its worker.
TEST_F(PlayerThreading, HandlerStopsAPostingWorkerThroughTheStateSwitch)
{
    std::shared_ptr<PostingWorker> worker;
    world().on_start_session = [this, &worker](StateHost& player, kr_player_io&) {
        auto state = make_worker_state(world(), player, "working", worker);
        auto tick_handler = state->on_message;
        state->on_message = [this, tick_handler](TestState& self, const ThreadMessageBase& message) {
            if (message.type() == kTestTrigger) {
                self.host()->setNextState(make_test_state(*self.host(), "after"));
                return true;
            }
            return tick_handler(self, message);
        };
        player.setNextState(std::move(state));
    };
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_TRUE(kr_test::poll_until([&] { return worker->posts() >= 20; },
                                    [&] { ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE); }));

    player().pool().post<SimpleMessage>(kTestTrigger);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current()->name(), "after");
    EXPECT_TRUE(world().has(state_destroyed("working")));
    EXPECT_TRUE(worker->joined());
}

// Mended: the Player's destructor deletes the current and pending states first, so their
// worker threads are joined while the pool, the GUI and the services still exist.
TEST_F(PlayerThreading, DestructorJoinsStateWorkersBeforeFreeingTheParts)
{
    std::shared_ptr<PostingWorker> current_worker;
    std::shared_ptr<PostingWorker> pending_worker;
    world().on_start_session = [this, &current_worker](StateHost& player, kr_player_io&) {
        auto state = make_worker_state(world(), player, "current", current_worker);
        auto tick_handler = state->on_message;
        state->on_message = [this, tick_handler](TestState& self, const ThreadMessageBase& message) -> bool {
            if (message.type() == kTestTrigger)
                throw std::runtime_error("step fails");
            return tick_handler(self, message);
        };
        player.setNextState(std::move(state));
    };
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    context_.set_reset_pending(true);  // keeps the next state pending
    player().setNextState(make_worker_state(world(), player(), "pending", pending_worker));
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);

    player().pool().post<SimpleMessage>(kTestTrigger);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);

    const int pool_gone = world().index_of(part_destroyed("session"));
    ASSERT_GE(pool_gone, 0);
    for (const char* state : {"current", "pending"}) {
        const int destroyed = world().index_of(state_destroyed(state));
        ASSERT_GE(destroyed, 0) << state;
        EXPECT_LT(destroyed, pool_gone) << state;
        EXPECT_LT(destroyed, world().index_of(part_destroyed("analytics"))) << state;
        EXPECT_LT(destroyed, world().index_of(part_destroyed("gui"))) << state;
        EXPECT_LT(destroyed, world().index_of(part_destroyed("input"))) << state;
    }
}

// Mended: only the player thread changes state; other threads' requests become an ErrorMessage
// that the next drain handles.
TEST_F(PlayerThreading, OtherThreadsCannotSwitchStatesTheyPostAnError)
{
    LogCapture log;
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    Player* player = &this->player();
    std::thread([player] {
        player->raiseBehaviorException(BehaviorException("w", PlayerErrorGameNotFound, "no game"), false);
    }).join();
    EXPECT_EQ(current()->name(), "start");
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current()->name(), "error");
    EXPECT_EQ(current()->code, PlayerErrorGameNotFound);
    EXPECT_EQ(current()->title, "no game");

    std::thread([this, player] { player->setNextState(make_test_state(*player, "foreign")); }).join();
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_FALSE(world().has(activated("foreign")));
    EXPECT_TRUE(world().has(state_destroyed("foreign")));
    EXPECT_EQ(current()->name(), "finalization");
    EXPECT_EQ(current()->code, PlayerErrorInternal);
    EXPECT_TRUE(log.wait_for("Player::setNextState called outside the player thread"));
}

// An input link that is up, as the Player meets it: its receive thread runs until Disconnect
// joins it. The link fails as Disconnect begins (the server dropping the stream on the close
// notice): the receive thread then posts PLAYERMSG_INPUTS_CONNECTION_RESET, as the link's error
// handler does, and ends. The join is bounded here, so that a join made while the pool is
// locked shows as a failure instead of a hung test.
class FailingInputLink final : public AbstractInputService {
public:
    static constexpr auto kJoinBound = std::chrono::seconds(3);

    FailingInputLink(TestWorld& world, StateHost& player)
        : world_(world), receive_([this, &player] { receive(player); })
    {
    }
    ~FailingInputLink() override
    {
        fail();
        if (receive_.joinable())
            receive_.join();
    }

    void Disconnect() override
    {
        if (joined_)
            return;
        fail();
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, kJoinBound, [this] { return ended_; })) {
            join_timed_out = true;
            return;
        }
        lock.unlock();
        receive_.join();
        joined_ = true;
        world_.record(happened(WorldEvent::Kind::InputDisconnected));
    }
    void Connect(int32_t, const std::string&, uint16_t, bool) override {}
    void step(const kr_input_state&, const kr_input_devices&) override {}
    bool hasReceivedData() const override { return true; }
    void setDevices(const kr_input_devices&) override {}
    void changeLayout(const std::string&) override {}
    void send_clipboard_data(const std::string&) override {}
    void setBlockSendInputs(bool) override {}
    void requestFlush() override {}
    void requestConnectStop() override {}

    std::atomic<bool> join_timed_out{false};

private:
    void fail()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        changed_.notify_all();
    }
    void receive(StateHost& player)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return failed_; });
        lock.unlock();
        player.pool().post<SimpleMessage>(PLAYERMSG_INPUTS_CONNECTION_RESET);
        lock.lock();
        ended_ = true;
        changed_.notify_all();
    }

    TestWorld& world_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool failed_ = false;
    bool ended_ = false;
    bool joined_ = false;  // player thread
    std::thread receive_;
};

jx::network::protocol::sc::TrialTimeFinish trial_time_finish()
{
    jx::network::protocol::sc::TrialTimeFinish message;
    message.set_text("Your trial is over");
    message.set_hint("hint");
    message.set_btn_continue("Continue");
    message.set_btn_exit("Exit");
    return message;
}

// Mended: the handlers that close the input link ran with the pool locked and joined its
// receive thread, which was blocked posting the link's failure into that pool: the player
// thread waited for ever. Each handler's effects now follow one another as before, the
// disconnect once the pool's lock is released.
TEST_F(PlayerThreading, HandlersThatCloseTheInputLinkDoNotWaitWithThePoolLocked)
{
    using Kind = WorldEvent::Kind;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<AbstractPlayerState>(StateHost&)> state;  // null: the start state
        PlayerMessageId message;
        std::vector<WorldEvent> in_order;
        PlayerStateId state_after;
    };
    const WorldEvent input_closed = happened(Kind::InputDisconnected);
    const Case cases[] = {
        {"input link lost", nullptr, PLAYERMSG_INPUTS_CONNECTION_RESET,
         {input_closed, sent(LinkId::GameController, jx::network::protocol::CS_INPUT_STREAM_DISCONNECTED)},
         PlayerStateIdResolveServer},
        {"stop", nullptr, PLAYERMSG_STOP_PLAYER,
         {happened(Kind::CloseNoticeSent), input_closed, happened(Kind::ModalShown)},
         PlayerStateIdResolveServer},
        {"game gone under the trial notice",
         [](StateHost& player) { return std::make_unique<PlayerStateTrialTime>(&player, trial_time_finish()); },
         PLAYERMSG_EXIT_GAME,
         {input_closed, happened(Kind::LinkDisconnected, {}, connectionId(LinkId::GameController))},
         PlayerStateIdTrialTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_launch());
        FailingInputLink* link = nullptr;
        world().make_input_service = [this, &link](StateHost& player) {
            auto made = std::make_unique<FailingInputLink>(world(), player);
            link = made.get();
            return made;
        };
        world().game_controller_connected = true;
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        if (c.state) {
            player().setNextState(c.state(player()));
            ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        }
        world().reset_events();

        player().pool().post<SimpleMessage>(c.message);
        const auto before = std::chrono::steady_clock::now();
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
        EXPECT_FALSE(link->join_timed_out) << "the input link was closed with the pool locked";
        int last = -1;
        for (const WorldEvent& event : c.in_order) {
            const int at = world().index_of(event);
            EXPECT_GT(at, last) << ::testing::PrintToString(event);
            last = at;
        }
        EXPECT_EQ(player().currentState()->id(), c.state_after);
    }
}

}  // namespace
