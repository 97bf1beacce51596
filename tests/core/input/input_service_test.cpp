// The InputService against the game server's side of the input link
// (tests/peers/input_peer.py) on loopback: the initialisation over TCP, the choice of TCP or
// UDP, the records and packets as the server decodes them with the key stream, and the
// clipboard exchange. The player thread is the test's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <stdexcept>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "environment_system/environment_system.h"
#include "log_capture.h"
#include "framing_fixtures.h"
#include "input/input_service.h"
#include "player/behavior_exception.h"
#include "poll_until.h"
#include "recording_host.h"
#include "transport/connection_manager.h"

namespace {

constexpr int32_t kToken = 424242;

// The links' host; a test may make its pool fail, which a link reaches when it reports its
// own failure on the thread that polls it.
class LinkHost : public RecordingHost {
public:
    ThreadMessagePool& pool() override
    {
        if (pool_fails)
            throw std::runtime_error("the pool is gone");
        return RecordingHost::pool();
    }
    std::atomic<bool> pool_fails{false};
};

// Records what the service asks of the Player.
class RecordingInputHost : public InputServiceHost {
public:
    SessionHost& linkHost() override { return link_host; }
    void raiseBehaviorException(const BehaviorException& exception, bool critical) override
    {
        record("behavior " + std::string(exception.what()) + (critical ? " critical" : ""));
    }
    void inputLinkLost() override { record("lost"); }
    void postInputError(const std::string& text) override { record("error " + text); }
    void setInputStreamDisconnectedSent(bool sent) override
    {
        record(sent ? "sent true" : "sent false");
        note_player_thread_call();
    }
    void updateInputFlushInterval(uint64_t) override {}
    void updateInputFlushCounts(uint32_t bytes, uint32_t count) override
    {
        note_player_thread_call();
        std::lock_guard<std::mutex> lock(mutex_);
        flushed_bytes_ += bytes;
        flushed_count_ += count;
    }
    void updateInputStreamStatistics(const jx::network::protocol::InputStats& stats) override
    {
        record("stats " + std::to_string(stats.count_messages()) + " " + std::to_string(stats.count_events()) + " " +
               std::to_string(stats.lost_messages()));
    }
    bool setHostClipboard(std::string text) override
    {
        record("clipboard " + text);
        return accept_clipboard;
    }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool has(const std::string& event)
    {
        const auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }

    // The calls that belong to the player thread, made on another thread.
    int calls_off_the_player_thread()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_off_the_player_thread_;
    }

    bool accept_clipboard = true;
    LinkHost link_host;
    const std::thread::id player_thread = std::this_thread::get_id();  // the test's thread

private:
    void note_player_thread_call()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() != player_thread)
            ++calls_off_the_player_thread_;
    }

    void record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }


    std::mutex mutex_;
    std::vector<std::string> events_;
    uint64_t flushed_bytes_ = 0;
    uint64_t flushed_count_ = 0;
    int calls_off_the_player_thread_ = 0;
};

class InputPeer {
public:
    explicit InputPeer(std::vector<std::string> options) : process_(argv(std::move(options)), environment())
    {
        port_ = static_cast<uint16_t>(process_.read_port(std::chrono::seconds(15)));
    }
    uint16_t port() const { return port_; }
    // Reads lines (pumping in between) until one starts with prefix; every line is kept.
    bool wait_for(const std::string& prefix, const std::function<void()>& pump = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return kr_test::poll_until(
            [&] {
                const auto line = process_.read_line(std::chrono::milliseconds(2));
                if (line)
                    lines_.push_back(*line);
                return line && line->rfind(prefix, 0) == 0;
            },
            pump, timeout);
    }
    std::vector<std::string> lines(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& line : lines_)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

private:
    static std::vector<std::string> argv(std::vector<std::string> options)
    {
        std::vector<std::string> result{kPeerPython, peers_dir() + "/input_peer.py", "--private-key",
                                        shared_test_rsa_key().private_key_path};
        result.insert(result.end(), options.begin(), options.end());
        return result;
    }
    static std::vector<std::string> environment()
    {
        return {std::string("PYTHONPATH=") + peers_dir() + ":" + KR_TEST_PROTOCOL_PYTHON_DIR,
                "PYTHONDONTWRITEBYTECODE=1"};
    }

    ChildProcess process_;
    uint16_t port_ = 0;
    std::vector<std::string> lines_;
};

class InputServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(shared_test_rsa_key().modulus_base64.empty());
        environment_system::instance()->set_override_string(KR_ENV_SECURITY_INPUT_RSA_MODULUS,
                                                            shared_test_rsa_key().modulus_base64);
        std::memset(&state_, 0, sizeof state_);
        std::memset(&devices_, 0, sizeof devices_);
        devices_.keyboard = devices_.mouse = 1;
        devices_.gamepads[1].present = 1;
        devices_.gamepads[1].axes[0] = devices_.gamepads[1].axes[2] = 1;
    }

    std::unique_ptr<InputService> make_service(InputService::Options options = {})
    {
        if (options.init_timeout == InputService::Options().init_timeout)
            options.init_timeout = std::chrono::seconds(5);
        return std::make_unique<InputService>(*host_, manager_, options);
    }

    // One player step with the snapshot, whose counters are then cleared as the platform does.
    void step_input(InputService& service)
    {
        service.step(state_, devices_);
        kr_input_reset(&state_);
    }

    std::shared_ptr<ConnectionManager> manager_ = std::make_shared<ConnectionManager>(3);
    std::unique_ptr<RecordingInputHost> host_ = std::make_unique<RecordingInputHost>();
    kr_input_state state_{};
    kr_input_devices devices_{};
};

TEST_F(InputServiceTest, TcpLinkWhenTheServerDoesNotListUdpAndTheServerDecodesTheRecords)
{
    InputPeer peer({"--work", "3"});
    auto service = make_service();
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", peer.port(), true);
    EXPECT_FALSE(service->usesUdp());
    EXPECT_TRUE(service->hasReceivedData()) << "a TCP link counts as delivering at once";
    ASSERT_TRUE(peer.wait_for("WORK tcp"));
    EXPECT_EQ(peer.lines("CAPS"), std::vector<std::string>{"CAPS UDP_INPUTS"});
    EXPECT_EQ(peer.lines("TOKEN"), std::vector<std::string>{"TOKEN 424242"});
    EXPECT_EQ(peer.lines("DEVICES"), std::vector<std::string>{"DEVICES 0,10,21"});

    // Key 30 pressed and released within the step, then key 44 held; the gamepad's second
    // listed axis (Z, ordinal 1) moved.
    kr_input_key_press(&state_, 30, 0);
    kr_input_key_release(&state_, 30, 0);
    kr_input_key_press(&state_, 44, KR_INPUT_LOCK_CAPS);
    kr_input_gamepad_axis(&state_, 1, 2, -300);
    step_input(*service);
    EXPECT_TRUE(host_->has("sent false")) << "the new link, told at the step";
    ASSERT_TRUE(peer.wait_for("V1 3875"));
    const std::vector<std::string> expected = {"V1 3857 10 30 4 0", "V1 3858 10 30 4 0", "V1 3857 10 44 4 0",
                                               "V1 3875 21 1 0 -300"};
    EXPECT_EQ(peer.lines("V1"), expected);

    // Closing releases the held key.
    service->Disconnect();
    ASSERT_TRUE(peer.wait_for("V1 3858 10 44"));
}

TEST_F(InputServiceTest, UdpLinkWhenTheServerListsItEvenUnoffered)
{
    InputPeer peer({"--udp", "--ack", "--work", "3"});
    auto service = make_service();
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", peer.port(), false);
    EXPECT_TRUE(service->usesUdp());
    ASSERT_TRUE(peer.wait_for("WORK udp"));
    EXPECT_EQ(peer.lines("CAPS"), std::vector<std::string>{"CAPS -"});

    kr_input_key_press(&state_, 17, 0);
    kr_input_mouse_press(&state_, 0);
    step_input(*service);
    ASSERT_TRUE(peer.wait_for("EVENT 2", [&] { step_input(*service); }));
    EXPECT_EQ(peer.lines("EVENT"), (std::vector<std::string>{"EVENT 1 3841 0 0", "EVENT 2 3857 10 17"}));
    // "V2 <packet number> <newest event> <held keys>": a datagram sent while the UDP link was
    // still connecting may be lost, so the number is not checked.
    const std::string first_packet = peer.lines("V2")[0];
    EXPECT_EQ(first_packet.substr(first_packet.find(' ', 3)), " 2 17") << first_packet;
    // The server's acknowledgement is the first data the working UDP link delivers.
    EXPECT_TRUE(kr_test::poll_until([&] { return service->hasReceivedData(); }, [&] { step_input(*service); }));
}

TEST_F(InputServiceTest, EmptyDeviceListSendsNoneAndTheBoundedInitialisationGivesUp)
{
    InputPeer peer({"--device-wait", "8"});
    auto service = make_service({std::chrono::seconds(2), {}});
    const auto started = std::chrono::steady_clock::now();
    service->Connect(kToken, "127.0.0.1", peer.port(), false);  // no setDevices: the list is empty
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7)) << "the peer waits 8 s";
    EXPECT_TRUE(host_->has("lost"));
    ASSERT_TRUE(peer.wait_for("NO DEVICES", {}, std::chrono::seconds(15)));
    EXPECT_TRUE(peer.lines("DEVICES").empty());
}

TEST_F(InputServiceTest, FailedConnectEndsTheInitialisationAtOnce)
{
    auto service = make_service({std::chrono::seconds(30), {}});
    const auto started = std::chrono::steady_clock::now();
    service->Connect(kToken, "127.0.0.1", 1, false);  // nothing listens on port 1
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(host_->has("lost"));
    EXPECT_FALSE(service->hasReceivedData());
}

// The player thread's Disconnect while the initialisation runs on the Connect thread: it stops
// the initialisation and waits for it, so the two threads never use the TCP link at once (the
// link's thread check would abort the test).
TEST_F(InputServiceTest, DisconnectDuringTheInitialisationStopsItFirst)
{
    InputPeer peer({"--device-wait", "8"});
    auto service = make_service({std::chrono::seconds(30), {}});
    // No device list: the initialisation waits at its last step.
    auto connect = std::async(std::launch::async, [&] { service->Connect(kToken, "127.0.0.1", peer.port(), false); });
    ASSERT_TRUE(peer.wait_for("TOKEN"));
    service->Disconnect();
    ASSERT_EQ(connect.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(host_->has("lost")) << "stopped, not lost";
    EXPECT_FALSE(service->hasReceivedData());
}

TEST_F(InputServiceTest, ServerErrorDuringInitialisationIsACriticalSessionError)
{
    InputPeer peer({"--error"});
    auto service = make_service({std::chrono::milliseconds(500), {}});
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", peer.port(), false);
    EXPECT_TRUE(host_->has("behavior input refused critical"));
}

TEST_F(InputServiceTest, IncomingClipboardTakesOnlyNewIdsThatTheHostAccepts)
{
    const std::string too_long(clipboard_info::kMaxIncomingBytes + 1, 'x');
    InputPeer peer({"--work", "3", "--clipboard", "7:seven", "--clipboard", "5:five", "--clipboard",
                    "9:" + too_long, "--clipboard", "8:eight"});
    auto service = make_service();
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", peer.port(), false);
    ASSERT_TRUE(peer.wait_for("REPORT 8", [&] { step_input(*service); }));
    EXPECT_EQ(peer.lines("REPORT"), (std::vector<std::string>{"REPORT 7", "REPORT 8"}));
    const auto events = host_->events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("clipboard", 0) == 0; }),
              2);
    EXPECT_TRUE(host_->has("clipboard seven"));
    EXPECT_TRUE(host_->has("clipboard eight"));
}

// A server message that lacks required fields still delivers the fields that arrived.
TEST_F(InputServiceTest, StatisticsMissingFieldsReachTheHostWithTheFieldsThatArrived)
{
    InputPeer peer({"--work", "2", "--partial-stats"});
    auto service = make_service();
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", peer.port(), false);
    EXPECT_TRUE(kr_test::poll_until([&] { return host_->has("stats 4 9 0"); }, [&] { step_input(*service); }));
}

// A text the Player could not queue is not reported as received: the server keeps it as not
// delivered.
TEST_F(InputServiceTest, ClipboardTheHostRefusesIsNotAcknowledged)
{
    host_->accept_clipboard = false;
    InputPeer peer({"--work", "1", "--clipboard", "3:three"});
    auto service = make_service();
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", peer.port(), false);
    ASSERT_TRUE(kr_test::poll_until([&] { return host_->has("clipboard three"); }, [&] { step_input(*service); }));
    ASSERT_TRUE(peer.wait_for("DONE", [&] { step_input(*service); }));
    EXPECT_TRUE(peer.lines("REPORT").empty());
}

TEST_F(InputServiceTest, OutgoingClipboardOverUdpResendsOnlyTheNewestUntilConfirmed)
{
    InputPeer peer({"--udp", "--work", "3"});
    auto service = make_service();
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", peer.port(), false);
    ASSERT_TRUE(service->usesUdp());
    kr_input_key_press(&state_, 2, 0);  // the link is up once the server has a packet
    ASSERT_TRUE(peer.wait_for("V2", [&] { step_input(*service); }));
    service->send_clipboard_data("one");
    service->send_clipboard_data("two");
    // "two" goes out again on the resend timer (20 ms, then 40 ms) while the steps run.
    ASSERT_TRUE(kr_test::poll_until([&] { return peer.lines("CLIPBOARD 2").size() >= 3; },
                                    [&] {
                                        step_input(*service);
                                        peer.wait_for("\x01never", {}, std::chrono::milliseconds(5));
                                    }));
    EXPECT_EQ(peer.lines("CLIPBOARD 1").size(), 1u);
    EXPECT_EQ(peer.lines("CLIPBOARD 2")[0], "CLIPBOARD 2 74776f");
}

// The game controller's input reconnect runs Disconnect and Connect on its own thread while the
// player thread steps: what they tell the host (the last flush's counts, the new link) reaches
// it on the player thread, which owns the statistics and the link-loss flag.
TEST_F(InputServiceTest, AReconnectOnItsOwnThreadTellsTheHostOnThePlayerThread)
{
    InputPeer first({"--work", "5"});
    InputPeer second({"--work", "5"});
    auto service = make_service();
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", first.port(), false);
    kr_input_key_press(&state_, 30, 0);  // held: the disconnect's flush releases it
    step_input(*service);
    ASSERT_TRUE(first.wait_for("V1 3857"));

    std::atomic<bool> reconnected{false};
    std::thread reconnect([&] {
        service->Disconnect();
        service->Connect(kToken, "127.0.0.1", second.port(), false);
        reconnected = true;
    });
    ASSERT_TRUE(kr_test::poll_until([&] { return reconnected.load(); }, [&] { step_input(*service); }));
    reconnect.join();
    EXPECT_TRUE(first.wait_for("V1 3858 10 30"));
    step_input(*service);
    const auto events = host_->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "sent false"), 2);
    EXPECT_EQ(host_->calls_off_the_player_thread(), 0);
}

// A message the old link delivered but no step ran yet belongs to that link: after a
// reconnect it must not act on the new one (a stale acknowledgement, a stale clipboard text).
TEST_F(InputServiceTest, MessagesQueuedByTheOldLinkAreDroppedOnReconnect)
{
    LogCapture log;
    InputPeer first({"--work", "3", "--clipboard", "7:seven"});
    InputPeer second({"--work", "3"});
    auto service = make_service();
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", first.port(), false);
    service->setBlockSendInputs(true);  // the steps leave the queue alone
    step_input(*service);
    ASSERT_TRUE(log.wait_for("ClipboardData received and delayed", std::chrono::seconds(10)));
    service->Disconnect();
    service->Connect(kToken, "127.0.0.1", second.port(), false);
    service->setBlockSendInputs(false);
    kr_input_key_press(&state_, 2, 0);
    ASSERT_TRUE(second.wait_for("V1 3857", [&] { step_input(*service); }));
    EXPECT_FALSE(host_->has("clipboard seven"));
    EXPECT_TRUE(second.lines("REPORT").empty());
}

// A failure on the "Input receive" thread never ends that thread's process: it is handed to
// the player thread.
TEST_F(InputServiceTest, ReceiveThreadFailureIsPostedToThePlayerThread)
{
    host_->link_host.pool_fails = true;
    InputPeer peer({"--work", "0.3"});  // then the peer closes the link
    auto service = make_service();
    service->setDevices(devices_);
    service->Connect(kToken, "127.0.0.1", peer.port(), false);
    ASSERT_TRUE(peer.wait_for("DONE"));
    // Writing to the closed link fails; the receive thread runs that failure, and reporting it
    // throws there.
    bool down = false;
    EXPECT_TRUE(kr_test::poll_until([&] { return host_->has("error the pool is gone"); },
                                    [&] {
                                        down = !down;
                                        down ? kr_input_key_press(&state_, 9, 0) : kr_input_key_release(&state_, 9, 0);
                                        step_input(*service);
                                    }));
}

}  // namespace
