#pragma once
// The session's three media streams as the Player serves them: connects the audio, video and
// input services on the "Player initialization" thread, serves them once per step (input out,
// the newest picture drawn, queued sound played, the statistics fed), watches that all three
// deliver data within 45 seconds of connecting, and disconnects audio and video again (the
// Player, which owns the input service, disconnects it right after).
//
// Threads:
//  - connectServices: the "Player initialization" thread; reconnectInput: the game controller's
//    "Reconnect input stream" thread.
//  - start, serve, disconnect: the player thread.
// A disconnect never waits for a connection in progress beyond the short audio or video socket
// opening (the initialization thread posts into the Player's pool, which the player thread may
// hold while it disconnects). Instead every disconnect starts a new generation: a connection
// started before it stops at its next check and closes what it opened itself, so nothing stays
// connected after a stop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_service.h"
#include "desktop/kr_args.h"
#include "player/media/player_video_statistics.h"
#include "player/service_connector.h"
#include "player/step_participants.h"
#include "video/services/video_decoding_service.h"
#include "video/video_clock.h"

class AbstractInputService;
class StateHost;
struct VideoPictureFacts;

class MediaServices final : public ServiceConnector, private video_host {
public:
    // Monotonic nanoseconds: the clock of the data watch.
    using Clock = std::function<int64_t()>;
    // How long the three streams have to deliver their first data.
    static constexpr int64_t kDataWatchNs = 45'000'000'000;
    static constexpr int32_t kAudioProgress = 98;
    static constexpr int32_t kVideoProgress = 99;
    static constexpr int32_t kInputProgress = 100;

    // Makes the video output for the platform context (tests hand in their own).
    using VideoOutputFactory = std::function<std::unique_ptr<AbstractVideoOutput>(kr_context*)>;
    struct Options {
        Clock clock;                      // the steady clock when empty
        VideoOutputFactory video_output;  // the platform's decoder and drawing when empty
    };

    // The host, the input service and the picture facts outlive the services.
    MediaServices(StateHost& host, AbstractInputService& input, VideoPictureFacts& picture_facts,
                  Options options = {});
    ~MediaServices() override;
    MediaServices(const MediaServices&) = delete;
    MediaServices& operator=(const MediaServices&) = delete;

    // Player thread, the first step: the platform context the pictures and the sound go to, and
    // the host's audio hand-over when the shell gives one (sound then never waits for a step).
    void start(kr_context* context, const kr_args& args);

    bool connectServices(const StreamEndpoints& endpoints) override;
    // The game controller's input reconnect: the input link again, at the same host.
    void reconnectInput(const std::string& host, uint16_t port, int32_t token);

    // Player thread, once per step while a state is current. Failures end the session through
    // the finalization state; they never end the step.
    void serve(const StepContext& step);
    // Player thread: audio, then video; the data watch ends. Never throws.
    void disconnect();

    bool connected() const { return connected_.load(std::memory_order_acquire); }

private:
    video_stream_settings videoStreamSettings() const override;
    video_statistics_sink& videoStatistics() override { return video_statistics_; }

    // Whether a disconnect came since the connection that saw `generation` began.
    bool stopped(uint64_t generation) const { return generation_.load() != generation; }
    struct StreamSteps;
    // Connects the audio or the video stream under the connection lock unless a disconnect came
    // first; false then. Throws BehaviorException when its socket cannot be opened.
    bool connectStream(uint64_t generation, const StreamSteps& steps, const std::string& host,
                       const StreamEndpoint& endpoint, const std::function<void()>& connect);
    bool connectInput(uint64_t generation, const std::string& host, const StreamEndpoint& input);
    // Whether the manager offered UDP input; the Player is told.
    bool chooseUdpInputs();
    void postProgress(int32_t percent, int32_t text_index);
    void checkDataWatch();
    void serveVideo(const StepContext& step);
    void playQueuedSound(kr_context* context);
    void feedStatistics();
    int64_t now() const;
    static void handToHost(void* media, const uint8_t* payload, int size);

    StateHost& host_;
    AbstractInputService& input_;
    VideoPictureFacts& picture_facts_;
    const Options options_;
    PlayerVideoStatistics video_statistics_;
    SystemVideoClock video_clock_;
    AudioService audio_;
    std::unique_ptr<video_decoding_service> video_;  // from start(): it draws into the context

    kr_context* context_ = nullptr;
    kr_host_audio_callback host_audio_ = nullptr;  // set at start, before any connection

    // Keeps a connection's socket openings and a disconnect apart.
    std::mutex connection_lock_;
    std::atomic<uint64_t> generation_{0};
    // Written by the connecting thread in this order; the player thread reads connected_ first.
    std::atomic<int64_t> watch_deadline_ns_{0};
    std::atomic<bool> watch_armed_{false};
    std::atomic<bool> connected_{false};

    int32_t decoder_type_ = 0;  // the last one given to the statistics
    // Since the last connection. Atomic: a streams reconnect clears it on the connecting thread
    // while the player thread still serves the running streams.
    std::atomic<bool> first_picture_shown_{false};
};

// The media services' turn in the step (StepStage::MediaServices).
class MediaServicesTurn final : public StepParticipant {
public:
    explicit MediaServicesTurn(MediaServices& media) : media_(media) {}
    void start(kr_context* context, const kr_args& args) override { media_.start(context, args); }
    void step(const StepContext& step) override { media_.serve(step); }
    void stop() override { media_.disconnect(); }

private:
    MediaServices& media_;
};
