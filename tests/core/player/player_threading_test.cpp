// The Player and other threads: posts into its pool, the state machine kept on the player
// thread, and worker threads of states joined outside the pool's lock and before the parts they
// use are freed.

#include <atomic>
#include <thread>

#include "log_capture.h"
#include "player/player_messages.h"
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

}  // namespace
