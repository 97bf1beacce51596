// The media services inside a real Player (recording fakes around it): the audio and video
// streams against their Python peers on loopback (tests/peers/audio_peer.py, video_peer.py), the
// input link as a controllable stand-in, the data watch on the test's clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../video/video_test_support.h"
#include "child_process.h"
#include "player/input_service.h"
#include "player/media/media_services.h"
#include "player/step/statistics_overlay.h"
#include "player_fixture.h"
#include "poll_until.h"

namespace {

using namespace std::chrono_literals;
using Kind = WorldEvent::Kind;

constexpr int32_t kAudioToken = 77;

// The input link as the media services see it: a connection that lasts until it is asked to
// stop (or is let through), and data that arrives when the test says so.
class ControllableInput final : public AbstractInputService {
public:
    void Connect(int32_t, const std::string&, uint16_t, bool) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        calls_.push_back("connect");
        in_connect_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 20s, [this] { return stop_requested_ || let_through_; });
        in_connect_ = false;
        calls_.push_back(stop_requested_ ? "connect stopped" : "connected");
    }
    void Disconnect() override { record("disconnect"); }
    void requestConnectStop() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_requested_ = true;
        changed_.notify_all();
    }
    void step(const kr_input_state&, const kr_input_devices&) override { ++steps; }
    bool hasReceivedData() const override { return received_data; }
    void setDevices(const kr_input_devices&) override {}
    void changeLayout(const std::string&) override {}
    void send_clipboard_data(const std::string&) override {}
    void setBlockSendInputs(bool) override {}
    void requestFlush() override {}

    void letThrough()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        let_through_ = true;
        changed_.notify_all();
    }
    bool waitInConnect()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return in_connect_; });
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::atomic<bool> received_data{false};
    std::atomic<int> steps{0};

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    bool in_connect_ = false;
    bool stop_requested_ = false;
    bool let_through_ = false;
};

// The game server's audio endpoint: answers the client's request with a few datagrams.
class AudioPeer {
public:
    AudioPeer()
        : process_({kPeerPython, peers_dir() + "/audio_peer.py", "request", "send:1:" + std::to_string(kAudioToken) + ":32",
                    "send:2:" + std::to_string(kAudioToken) + ":32", "pause:3000"})
    {
        port_ = process_.read_port();
    }
    int port() const { return port_; }

private:
    ChildProcess process_;
    int port_ = 0;
};

class MediaServicesTest : public PlayerFixture {
protected:
    void prepare_launch() override
    {
        input_ = std::make_unique<ControllableInput>();
        world().on_start_session = [this](StateHost& host, kr_player_io&) {
            host.setNextState(make_test_state(host, "initialization", PlayerStateIdInitialization));
        };
        world().add_participants = [this](StateHost& host, StepParticipants& participants) {
            MediaServices::Options options;
            options.clock = [this] { return now_ns_.load(); };
            options.video_output = [this](kr_context*) {
                return std::make_unique<video_test::RecordingVideoOutput>(video_output_);
            };
            media_ = std::make_unique<MediaServices>(host, *input_, picture_facts_, options);
            participants.add(StepStage::MediaServices, std::make_unique<MediaServicesTurn>(*media_));
        };
    }

    // Connects on a thread of its own, as the initialization state does.
    std::future<bool> connect(uint16_t audio_port, uint16_t video_port)
    {
        const StreamEndpoints endpoints{{audio_port, kAudioToken},
                                        {video_port, static_cast<int32_t>(video_test::kStreamId)},
                                        {9, 13},
                                        "127.0.0.1"};
        return std::async(std::launch::async, [this, endpoints] { return media_->connectServices(endpoints); });
    }

    std::vector<int64_t> progress()
    {
        std::vector<int64_t> percents;
        for (const WorldEvent& event : world().of_kinds({Kind::ProgressShown}))
            percents.push_back(event.number);
        return percents;
    }
    int32_t state_id() { return player().currentState() ? player().currentState()->id() : -1; }

    std::atomic<int64_t> now_ns_{0};
    std::unique_ptr<ControllableInput> input_;  // one per launch
    VideoPictureFacts picture_facts_;
    std::shared_ptr<video_test::RecordingVideoOutput::Shared> video_output_ =
        std::make_shared<video_test::RecordingVideoOutput::Shared>();
    // Outlives the Player, which the fixture ends in TearDown.
    std::unique_ptr<MediaServices> media_;
};

TEST_F(MediaServicesTest, TheDataWatchEndsTheSessionOnlyWhenAStreamStaysSilentFor45Seconds)
{
    struct Case {
        const char* name;
        bool input_data;
        bool ends_with_1048;
    };
    for (const Case& c : {Case{"no input data", false, true}, Case{"every stream delivers", true, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_launch());
        step();
        AudioPeer audio;
        video_test::VideoPeer video(R"([{"frame": 1, "size": 3000, "packet": 1200, "idr": true}])");
        input_->received_data = c.input_data;
        std::future<bool> connected = connect(static_cast<uint16_t>(audio.port()), video.port());
        ASSERT_TRUE(kr_test::poll_until([&] { return input_->waitInConnect(); }, {}, 10s));
        input_->letThrough();
        ASSERT_EQ(connected.wait_for(10s), std::future_status::ready);
        ASSERT_TRUE(connected.get());
        // Whether any step asked the shell to present its frame.
        bool presented = false;
        const auto pump = [&] {
            step();
            presented |= render_;
        };
        pump();
        // The loader rose with each stream, in order.
        EXPECT_EQ(progress(), (std::vector<int64_t>{98, 99, 100}));

        // The first picture is drawn and the shell told to present it.
        ASSERT_TRUE(kr_test::poll_until([&] { return presented; }, pump, 10s));
        EXPECT_GT(input_->steps.load(), 0);
        EXPECT_TRUE(world().has(happened(Kind::LoaderHidden)));

        now_ns_ = MediaServices::kDataWatchNs - 1;
        step();
        EXPECT_EQ(state_id(), PlayerStateIdInitialization) << "no end before the 45 s";
        now_ns_ = MediaServices::kDataWatchNs + 1;
        step();
        step();
        if (c.ends_with_1048) {
            ASSERT_EQ(state_id(), PlayerStateIdFinalization);
            EXPECT_EQ(current()->code, PlayerErrorUdpIsNotAllowed);
        } else {
            EXPECT_EQ(state_id(), PlayerStateIdInitialization) << "the watch ended when all three delivered";
        }
    }
}

TEST_F(MediaServicesTest, AStopDuringTheInputConnectionLeavesNothingConnected)
{
    step();
    AudioPeer audio;
    video_test::VideoPeer video("[]");
    std::future<bool> connected = connect(static_cast<uint16_t>(audio.port()), video.port());
    ASSERT_TRUE(input_->waitInConnect());

    // The player thread's stop does not wait for the connection: the input connection is asked
    // to give up, and what the connection opened is closed.
    player().disconnectServices(false);
    ASSERT_EQ(connected.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(connected.get()) << "a stopped connection reports nothing";
    EXPECT_FALSE(media_->connected());
    const std::vector<std::string> calls = input_->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "disconnect") << "the input link is closed after its connection gave up";
    step();
    EXPECT_EQ(progress(), (std::vector<int64_t>{98, 99})) << "the input stream never reported itself connected";
}

// A video stream that keeps producing pictures for a while: a frame every 10 ms.
std::string steady_video_script(int frames)
{
    std::string script = "[";
    for (int frame = 1; frame <= frames; ++frame) {
        script += (frame > 1 ? ", " : "") + std::string(R"({"frame": )") + std::to_string(frame) +
                  R"(, "size": 3000, "packet": 1200, "idr": )" + (frame == 1 ? "true" : "false") +
                  R"(}, {"sleep": 10})";
    }
    return script + "]";
}

// The game controller's streams reconnect: the initialization thread connects the services
// again while the player thread still serves the running audio and video, and the first
// picture of the new streams replaces the launch screen's modal as the first one did.
TEST_F(MediaServicesTest, StreamsReconnectWhileAudioAndVideoRun)
{
    step();
    input_->letThrough();  // every input connection goes through at once
    bool presented = false;
    const auto pump = [&] {
        step();
        presented |= render_;
    };
    AudioPeer first_audio;
    video_test::VideoPeer first_video(steady_video_script(300));
    std::future<bool> connected = connect(static_cast<uint16_t>(first_audio.port()), first_video.port());
    ASSERT_TRUE(kr_test::poll_until([&] { return connected.wait_for(0s) == std::future_status::ready; }, pump, 10s));
    ASSERT_TRUE(connected.get());
    ASSERT_TRUE(kr_test::poll_until([&] { return presented; }, pump, 10s));

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        AudioPeer audio;
        video_test::VideoPeer video(steady_video_script(100));
        world().reset_events();
        // The player thread keeps stepping (pictures of the running streams drawn) while the
        // services connect anew.
        std::future<bool> reconnected = connect(static_cast<uint16_t>(audio.port()), video.port());
        ASSERT_TRUE(
            kr_test::poll_until([&] { return reconnected.wait_for(0s) == std::future_status::ready; }, pump, 10s));
        ASSERT_TRUE(reconnected.get());
        ASSERT_TRUE(media_->connected());
        ASSERT_TRUE(kr_test::poll_until([&] { return world().has(happened(Kind::ModalClosed)); }, pump, 10s))
            << "the new streams' first picture closes the modal";
    }
}

}  // namespace
