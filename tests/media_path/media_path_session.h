#pragma once
// One streaming session of the client's media path, for the whole-path benchmark and its smoke
// test: a stream made with libx264 and the AAC encoder; a sender process that plays the game
// server's video (v4 packets with redundancy, optional loss and reordering, resends answered)
// and audio (SoundV2) endpoints on loopback; the input link's peer; and the client program
// itself from its direct launch, headless (SDL's offscreen window with its software renderer,
// OpenAL's null output), recording its frame timeline.
//
// Each session runs in child processes of its own, so the client's CPU time is exactly that of
// its process (all its threads) and no state carries over from one session to the next. Call
// run_session from a process with no other threads running (it forks).

#include <cstdint>
#include <string>
#include <vector>

#include "media_streams.h"
#include "media_timeline/frame_timeline.h"

namespace kr_media_path {

struct stream_options {
    int width = 1920;
    int height = 1080;
    int frame_rate = 60;
    int seconds = 20;
    int64_t bit_rate = 20000000;
    int slices = 4;
    int key_frame_seconds = 2;
    int encoder_threads = 6;
};

struct media_stream {
    stream_options options;
    kr_media_test::encoded_units video;  // one access unit per frame
    kr_media_test::encoded_units audio;  // ADTS frames of 1024 samples at 48 kHz
};

// Empty units on an encoder failure.
media_stream make_stream(const stream_options& options);

struct delivery_options {
    uint16_t redundancy = 1;    // m: redundancy packets in each FEC group of a frame
    double loss = 0.0;          // share of the first sending of each datagram dropped at random
    bool reorder = false;       // now and then a datagram goes after its successor
    uint16_t packet_size = 1400;
    uint32_t seed = 1;
};

struct thread_time {
    std::string name;  // the thread's system name ("main" for the client's UI thread)
    double cpu_seconds = 0;
};

struct session_result {
    std::string failure;              // empty when the session ran
    uint32_t first_frame_id = 0;      // the session's frames are first_frame_id ..
    uint32_t frames_sent = 0;         //   .. first_frame_id + frames_sent - 1
    uint32_t datagrams_dropped = 0;   // by the sender's loss
    uint32_t resends_answered = 0;
    double stream_seconds = 0;        // from the first frame sent to the last
    double window_seconds = 0;        // the measuring window: from the first frame sent to the last
    double cpu_seconds = 0;           // the client's threads over that window, added up
    double process_cpu_seconds = 0;   // the client process's whole life (start-up and close too)
    std::vector<thread_time> threads; // each thread's share of cpu_seconds
    std::vector<uint64_t> sent_ns;    // by frame: when the sender sent its last data packet
    std::vector<kr_media::frame_times> frames;  // the client's timeline
};

// Where the client program and the input link's peer are.
struct client_program {
    std::string program;      // the korvane program
    std::string peers;        // tests/peers (input_peer.py, krpeer)
    std::string python_path;  // PYTHONPATH for the peers: tests/peers and the protocol modules
    // KR_VIDEO_SLICES in the client's settings (0: the decoder on one thread, n: n slice
    // threads); below 0 the setting is left out and the client takes its default.
    int video_slices = -1;
};

// The client program runs the session from its direct launch (no manager): the input link's
// peer (input_peer.py) with a key pair made for the run, and the sender's video and audio.
session_result run_session(const media_stream& stream, const delivery_options& delivery,
                           const client_program& client);

// What the timeline says about a session.
struct frame_counts {
    uint32_t sent = 0;
    uint32_t assembled = 0;
    uint32_t decode_failed = 0;  // handed to the decoder without a picture coming out
    uint32_t shown = 0;          // presented
    uint32_t late = 0;           // shown more than one frame interval after its last packet came
    uint32_t dropped = 0;        // sent and never shown
    uint32_t dropped_at_start = 0;  // of those, the ones before the first frame shown
};
frame_counts count_frames(const session_result& session, double frame_interval_ms);

struct percentiles {
    double p50 = 0, p99 = 0, max = 0;
    size_t count = 0;
};
// Milliseconds from stage `from` to stage `to` over the frames that reached both.
percentiles stage_latency(const std::vector<kr_media::frame_times>& frames, kr_media::frame_stage from,
                          kr_media::frame_stage to);

// Milliseconds from the sending of a frame's last data packet to the client taking the datagram
// that completed it (under loss a redundancy packet or a resend, which it then waited for).
percentiles receive_latency(const session_result& session);

// The stream's decode alone through libavcodec: per-frame decode times and the CPU seconds per
// second of stream, with `threads` slice threads (1: one thread).
struct reference_decode {
    percentiles frame_ms;
    double cpu_per_stream_second = 0;
    bool ok = false;
};
reference_decode decode_reference(const media_stream& stream, int threads);

}  // namespace kr_media_path
