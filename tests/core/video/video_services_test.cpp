// The video services against the video peer on loopback: the network service's step results,
// the hand-over through the two halves, decoder resets, failure reports and stopping.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "fake_context.h"
#include "log_capture.h"
#include "poll_until.h"
#include "video/services/picture_wait_tuner.h"
#include "video/video_clock.h"
#include "video/services/video_decoding_service.h"
#include "video/services/video_network_service.h"
#include "video_test_support.h"

using namespace video_test;
using namespace std::chrono_literals;
using kr_test::poll_until;

namespace {

// Sends the stream configuration and steps until a step gives `wanted`; the other results are
// collected. Bounded by `polls`.
std::vector<video_step_result> step_until(video_network_service& network, video_step_result wanted, int polls = 40)
{
    std::vector<video_step_result> seen;
    for (int i = 0; i < polls; ++i) {
        network.send_stream_config();
        seen.push_back(network.step());
        if (seen.back() == wanted)
            break;
    }
    return seen;
}

}  // namespace

TEST(VideoNetworkServiceTest, HundredEmptyPollsWhileStreamingAreAConsistentTimeout)
{
    VideoPeer peer(R"([{"frame": 1, "size": 40}, {"wait_report": 3, "frame": 77}, {"frame": 2, "size": 40}])");
    ASSERT_NE(peer.port(), 0);
    SystemVideoClock clock;
    video_network_service network(clock, {});
    network.initialize("127.0.0.1", peer.port(), kStreamId, {});
    ASSERT_EQ(step_until(network, video_step_result::frames_ready).back(), video_step_result::frames_ready);

    network.set_streaming_mode();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(network.step(), video_step_result::nothing) << i;
    // A datagram restarts the count.
    network.send_failed_to_decode_frame_packet(77);
    video_step_result result = video_step_result::nothing;
    for (int i = 0; i < 80 && result == video_step_result::nothing; ++i)
        result = network.step();
    ASSERT_EQ(result, video_step_result::frames_ready);
    EXPECT_EQ(network.ready(0).frame_id, 2u);
    for (int i = 1; i < 100; ++i)
        ASSERT_EQ(network.step(), video_step_result::nothing) << i;
    EXPECT_EQ(network.step(), video_step_result::consistent_timeout);
}

TEST(VideoNetworkServiceTest, DatagramsFromAnotherAddressAndOversizeDatagramsAreIgnored)
{
    LogCapture log;
    VideoPeer peer(R"([{"foreign": {"frame": 9, "size": 40}}, {"oversize": 3000}, {"sleep": 300},
                       {"frame": 1, "size": 40}])");
    SystemVideoClock clock;
    video_network_service network(clock, {});
    video_stream_settings settings;
    settings.use_checksum = true;
    settings.dscp = 46;
    network.initialize("127.0.0.1", peer.port(), kStreamId, settings);
    bool received_before_ready = false;
    std::vector<video_step_result> seen;
    for (int i = 0; i < 40 && (seen.empty() || seen.back() != video_step_result::frames_ready); ++i) {
        received_before_ready |= network.has_received_data();
        network.send_stream_config();
        seen.push_back(network.step());
    }
    ASSERT_EQ(seen.back(), video_step_result::frames_ready);
    EXPECT_FALSE(received_before_ready);
    EXPECT_TRUE(network.has_received_data());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), video_step_result::datagram), 0);
    ASSERT_EQ(network.ready_count(), 1u);
    EXPECT_EQ(network.ready(0).frame_id, 1u);
    EXPECT_TRUE(peer.wait_line("CONFIG 374"));  // quality 3, checksum, DSCP 46: 0x0176
    EXPECT_TRUE(log.wait_for("VS: dropped an oversize datagram of 3000 bytes"));
}

// The server's address decides, not its port: video sent from another port than the one that
// takes the reports is the stream.
TEST(VideoNetworkServiceTest, VideoFromAnotherPortOfTheServersAddressIsTaken)
{
    VideoPeer peer(R"([{"other_port": {"frame": 1, "size": 40}}])");
    SystemVideoClock clock;
    video_network_service network(clock, {});
    network.initialize("127.0.0.1", peer.port(), kStreamId, {});
    ASSERT_EQ(step_until(network, video_step_result::frames_ready).back(), video_step_result::frames_ready);
    EXPECT_EQ(network.ready(0).frame_id, 1u);
    EXPECT_TRUE(network.has_received_data());
}

class VideoChainTest : public ::testing::Test {
protected:
    void start(const std::string& script, frame_processor_settings frames = {})
    {
        peer_ = std::make_unique<VideoPeer>(script);
        ASSERT_NE(peer_->port(), 0);
        service_ = std::make_unique<video_decoding_service>(
            host_, std::make_unique<RecordingVideoOutput>(output_), clock_, frames);
        service_->connect("127.0.0.1", peer_->port(), kStreamId);
    }

    // The player thread's part: steps the service (draining the statistics) until done.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        return poll_until(done, [this] {
            kr_video_draw_info info{};
            bool decoded = false;
            service_->step(&info, &decoded);
        }, timeout);
    }

    size_t decoded_count()
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        return output_->decoded.size();
    }
    std::vector<std::vector<uint8_t>> decoded()
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        return output_->decoded;
    }
    std::vector<bool> active()
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        return output_->active;
    }
    void set_gate(bool open)
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        output_->gate_open = open;
        output_->changed.notify_all();
    }

    LogCapture log_;
    SystemVideoClock clock_;
    RecordingVideoHost host_;
    std::shared_ptr<RecordingVideoOutput::Shared> output_ = std::make_shared<RecordingVideoOutput::Shared>();
    std::unique_ptr<VideoPeer> peer_;
    std::unique_ptr<video_decoding_service> service_;
};

TEST_F(VideoChainTest, LostPacketsAreRebuiltOrResentAndFramesArriveIntact)
{
    // Frame 1: one data packet lost (rebuilt from redundancy), one late, one twice.
    // Frame 2: two lost with one redundancy packet while the rest is still on its way (the
    // server holds it back until it has resent them, however late the client asks): the client
    // asks for them again and the resent packets complete the frame.
    start(R"([{"frame": 1, "size": 600, "packet": 64, "redundancy": 2, "drop": [3], "late": [5], "duplicate": [7]},
              {"frame": 2, "size": 600, "packet": 64, "redundancy": 1, "drop": [2, 3], "pause_after": [7, "resends"]},
              {"wait_report": 5, "frame": 2},
              {"frame": 3, "size": 333}])");
    ASSERT_TRUE(run_until([this] { return decoded_count() >= 3; }));
    EXPECT_EQ(decoded(), (std::vector<std::vector<uint8_t>>{peer_frame(1, 600, false), peer_frame(2, 600, false),
                                                            peer_frame(3, 333, false)}));
    EXPECT_TRUE(peer_->wait_line("REPORT 6 2 2"));
    EXPECT_TRUE(peer_->wait_line("REPORT 6 2 3"));
    EXPECT_TRUE(peer_->wait_line("REPORT 5 2 1"));  // acknowledged complete after the resend
    service_->disconnect();
    EXPECT_EQ(service_->picture_wait_ms(), 50);  // frames without t0 never tune the wait
    EXPECT_EQ(output_->active, (std::vector<bool>{true, false}));
}

// A stream whose numbers start in the upper half (any socket open meets the server's running
// count) is tracked from its first packet: without redundancy, a dropped packet is asked for
// again and the resent one completes the frame.
TEST_F(VideoChainTest, AStreamStartingAt40000GetsResendRequestsForItsDrops)
{
    start(R"([{"sequence": 40000},
              {"frame": 1, "size": 600, "packet": 64, "drop": [3], "pause_after": [6, "resends"]},
              {"frame": 2, "size": 300, "packet": 64, "drop": [1], "pause_after": [3, "resends"]}])");
    ASSERT_TRUE(run_until([this] { return decoded_count() >= 2; }));
    EXPECT_TRUE(peer_->wait_line("REPORT 6 1 3"));
    EXPECT_TRUE(peer_->wait_line("REPORT 6 2 1"));
    EXPECT_EQ(decoded(), (std::vector<std::vector<uint8_t>>{peer_frame(1, 600, false), peer_frame(2, 300, false)}));
    service_->disconnect();
}

// A streams reconnect connects the video again: the same endpoint keeps the running stream,
// another one gets the stream configuration and the frames from then on.
TEST_F(VideoChainTest, AConnectToAnotherEndpointReconnectsTheSameEndpointKeepsTheStream)
{
    start(R"([{"frame": 1, "size": 100}])");
    ASSERT_TRUE(run_until([this] { return decoded_count() >= 1; }));
    service_->connect("127.0.0.1", peer_->port(), kStreamId);
    EXPECT_EQ(active(), (std::vector<bool>{true})) << "the running stream was restarted";

    VideoPeer moved(R"([{"frame": 2, "size": 120}])");
    service_->connect("127.0.0.1", moved.port(), kStreamId);
    EXPECT_TRUE(moved.wait_line("CONFIG"));
    ASSERT_TRUE(run_until([this] { return decoded_count() >= 2; }));
    EXPECT_TRUE(moved.wait_line("REPORT 5 2 1"));
    EXPECT_EQ(decoded().back(), peer_frame(2, 120, false));
    service_->disconnect();
    EXPECT_EQ(active(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(VideoChainTest, IdrClearsQueuedRecordsButNotAnEmptyHalf)
{
    set_gate(false);
    start(R"([{"frame": 1, "size": 200, "idr": true}, {"sleep": 200},
              {"frame": 2, "size": 201}, {"frame": 3, "size": 202}, {"frame": 4, "size": 203, "idr": true}])");
    // Frame 1 went into an empty half; frame 4 finds 1 (normally held by the reader by then), 2
    // and 3 queued.
    ASSERT_TRUE(log_.wait_for("IDR found, video buffer will be cleared"));
    set_gate(true);
    const std::vector<uint8_t> frame4 = peer_frame(4, 203, true);
    ASSERT_TRUE(run_until([&] {
        const auto frames = decoded();
        return !frames.empty() && frames.back() == frame4;
    }));
    service_->disconnect();
    log_.flush();
    EXPECT_EQ(log_.matching("IDR found, video buffer").size(), 1u);
    for (const auto& frame : decoded()) {
        EXPECT_NE(frame, peer_frame(2, 201, false));
        EXPECT_NE(frame, peer_frame(3, 202, false));
    }
}

TEST_F(VideoChainTest, DecodeFailureIsReportedWithTheNextReadyFrame)
{
    output_->failing = {1};
    start(R"([{"frame": 1, "size": 100}, {"sleep": 150}, {"frame": 2, "size": 100}, {"sleep": 150},
              {"frame": 3, "size": 100}, {"sleep": 150}, {"frame": 4, "size": 100}])");
    ASSERT_TRUE(run_until([this] { return decoded_count() >= 4; }));
    ASSERT_TRUE(peer_->wait_line("DONE"));
    EXPECT_TRUE(peer_->wait_line("REPORT 3 2"));
    service_->disconnect();
    EXPECT_EQ(peer_->count_lines("REPORT 3 "), 1u);
}

TEST_F(VideoChainTest, FiguresTravelOnlyWithTheFirstRecordOfAStep)
{
    // Frame 3 misses its last packet; frame 4 completing gives it out first, in the same step.
    start(R"([{"frame": 1, "size": 300, "t0": 1000}, {"sleep": 100}, {"frame": 2, "size": 300, "t0": 2000},
              {"sleep": 100}, {"frame": 3, "size": 640, "packet": 64, "units": 2, "drop": [9], "t0": 3000},
              {"frame": 4, "size": 300, "t0": 4000}])",
          frame_processor_settings{true, false});
    ASSERT_TRUE(run_until([this] { return host_.entries.size() >= 4; }));
    service_->disconnect();
    EXPECT_EQ(service_->picture_wait_ms(), 45);  // the first frame with t0 tuned it once
    std::map<uint64_t, FrameEntry> by_t0;
    for (const FrameEntry& entry : host_.entries)
        by_t0[entry.frame.t0] = entry;
    ASSERT_EQ(by_t0.count(3000), 1u);
    ASSERT_EQ(by_t0.count(4000), 1u);
    EXPECT_GT(by_t0[3000].fractions, 0u);
    EXPECT_EQ(by_t0[3000].fractions, by_t0[3000].data_fractions);
    EXPECT_EQ(by_t0[4000].fractions, 0u);
    EXPECT_EQ(by_t0[4000].data_fractions, 0u);
    EXPECT_EQ(by_t0[4000].samples, 0u);
    EXPECT_EQ(by_t0[3000].frame.given_out_incomplete, 1u);
}

TEST_F(VideoChainTest, FiguresCollectedWithoutReadyFramesAreCapped)
{
    // Frames that never become ready are still acknowledged: their loss figures pile up until
    // the next record. Kept unbounded they would one day make every record too large for a half.
    const size_t unready = video_network_service::kMaxFigures + 100;
    std::string script = "[";
    for (size_t id = 1; id <= unready; ++id)
        script += R"({"frame": )" + std::to_string(id) + R"(, "size": 100, "packet": 64, "drop": [0]},)";
    script += R"({"frame": 5000, "size": 100, "t0": 77}])";
    start(script);
    ASSERT_TRUE(run_until([this] { return !host_.entries.empty(); }));
    ASSERT_TRUE(peer_->wait_line("DONE"));
    service_->disconnect();
    ASSERT_EQ(host_.entries.size(), 1u);
    EXPECT_EQ(host_.entries[0].frame.t0, 77u);
    EXPECT_EQ(host_.entries[0].fractions, video_network_service::kMaxFigures);
    EXPECT_EQ(host_.entries[0].data_fractions, video_network_service::kMaxFigures);
    EXPECT_EQ(host_.entries[0].frame.acknowledged, unready + 1);  // the ready frame is acknowledged in its step
}

TEST(VideoChainContextTest, ToggleChangeResetsThePlatformDecoderOnce)
{
    FakeContext fake;
    RecordingVideoHost host;
    SystemVideoClock clock;
    VideoPeer peer(R"([{"frame": 1, "size": 101, "idr": true}, {"sleep": 100},
                       {"frame": 2, "size": 102, "toggle": 1, "idr": true}, {"sleep": 100},
                       {"frame": 3, "size": 103, "toggle": 1}, {"sleep": 100}, {"frame": 4, "size": 104, "toggle": 1}])");
    video_decoding_service service(host, std::make_unique<context_video_output>(fake.context()), clock, {});
    service.connect("127.0.0.1", peer.port(), kStreamId);
    kr_video_draw_info info{};
    fake.set_waiting_picture({640, 360, KR_DECODER_SOFTWARE, 0, 1});
    bool picture = false;
    ASSERT_TRUE(poll_until([&] {
        const auto calls = fake.calls_of(FakeCall::stream_video_data);
        return !calls.empty() && calls.back().args.at(0) == 104;
    }, [&] {
        bool decoded = false;
        picture |= service.step(&info, &decoded);
    }));
    service.disconnect();
    EXPECT_TRUE(picture);
    EXPECT_GE(fake.count(FakeCall::draw_video), 1u);

    std::vector<int64_t> sizes;
    size_t resets = 0;
    size_t decoded_before_reset = 0;
    std::vector<int64_t> active;
    for (const FakeCallRecord& call : fake.calls()) {
        if (call.call == FakeCall::stream_video_data)
            sizes.push_back(call.args.at(0));
        if (call.call == FakeCall::reset_decoder) {
            ++resets;
            decoded_before_reset = sizes.size();
            EXPECT_EQ(call.args.at(0), 0);  // not software only
        }
        if (call.call == FakeCall::set_decoding_active)
            active.push_back(call.args.at(0));
    }
    EXPECT_EQ(resets, 1u);
    // Frame 1 is normally decoded before frame 2 switches the halves; a slow reader loses it.
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(std::vector<int64_t>(sizes.end() - 3, sizes.end()), (std::vector<int64_t>{102, 103, 104}));
    EXPECT_EQ(decoded_before_reset, sizes.size() - 3);
    EXPECT_EQ(active, (std::vector<int64_t>{1, 0}));
}

// The Player's thread stops the services while the reader is parked: the receiving thread
// waits for the reader to follow a switch, or the reader waits in a decoder reset for the very
// thread that is stopping it.
TEST_F(VideoChainTest, StopWhileTheWriterWaitsToSwitchReturnsPromptly)
{
    set_gate(false);
    start(R"([{"frame": 1, "size": 100}, {"sleep": 200}, {"frame": 2, "size": 100, "toggle": 1},
              {"frame": 3, "size": 100}, {"frame": 4, "size": 100, "toggle": 1}])");
    ASSERT_TRUE(log_.wait_for("Trying to switch video buffer"));
    const auto started = std::chrono::steady_clock::now();
    service_->video().disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    set_gate(true);
    service_->disconnect();
}

TEST_F(VideoChainTest, StopDuringADecoderResetWaitsOnlyForTheResetsOwnBound)
{
    output_->reset_wait = 400ms;
    start(R"([{"frame": 1, "size": 100}, {"sleep": 100}, {"frame": 2, "size": 100, "toggle": 1}])");
    ASSERT_TRUE(poll_until([this] {
        std::lock_guard<std::mutex> lock(output_->mutex);
        return output_->in_reset;
    }));
    const auto started = std::chrono::steady_clock::now();
    service_->disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_EQ(output_->resets_before.size(), 1u);
    EXPECT_EQ(output_->active, (std::vector<bool>{true, false}));
}

TEST(PictureWaitTunerTest, WaitFollowsTheLagEveryFiveSeconds)
{
    constexpr uint64_t kStep = picture_wait_tuner::kIntervalNs;
    struct Case {
        const char* name;
        std::vector<int> lags;      // one adjustment each, 5 s apart
        std::vector<int> timeouts;  // the wait after each
        int floor;
    };
    const Case cases[] = {
        {"steady small lag falls to 1 and stays",
         std::vector<int>(12, 10),
         {45, 40, 35, 30, 25, 20, 15, 10, 5, 1, 1, 1},
         0},
        {"slow after a decrease goes back up by 25",
         {10, 10, 10, 70},
         {45, 40, 35, 50},
         0},
        {"the same wait found slow three times becomes the floor",
         {10, 70, 10, 70, 10, 70, 10, 10},
         {45, 50, 45, 50, 45, 50, 50, 50},
         45},
    };
    for (const Case& c : cases) {
        picture_wait_tuner tuner(0);
        std::vector<int> timeouts;
        for (size_t i = 0; i < c.lags.size(); ++i) {
            tuner.adjust(i * kStep, c.lags[i], 0, 0);
            timeouts.push_back(tuner.timeout_ms());
        }
        EXPECT_EQ(timeouts, c.timeouts) << c.name;
        EXPECT_EQ(tuner.floor_ms(), c.floor) << c.name;
    }

    picture_wait_tuner tuner(0);
    tuner.adjust(0, 100, 30, 20);  // lag 50: shortens
    EXPECT_EQ(tuner.timeout_ms(), 45);
    tuner.adjust(kStep - 1, 10, 0, 0);  // too early: unchanged
    EXPECT_EQ(tuner.timeout_ms(), 45);
    tuner.adjust(kStep, 20, 90, 0);  // server delay above the latency: lag 0
    EXPECT_EQ(tuner.timeout_ms(), 40);
}
