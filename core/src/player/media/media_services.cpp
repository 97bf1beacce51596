/*
 * Brings up the audio, video and input streams of a session, serves them once per step and closes
 * them. start must come before connectServices, which connects the streams in turn and sets
 * connected_ only at the end; until then serve does nothing. Connecting can run beside a
 * disconnect on another thread, so each attempt carries a generation number that disconnect
 * raises, and connection_lock_ keeps the two from interleaving. Failures while connecting are
 * thrown to the caller, and failures while serving are raised through the host.
 */
#include "player/media/media_services.h"

#include <chrono>
#include <exception>

#include "kr_context.h"
#include "input/input_devices.h"
#include "input/input_state.h"
#include "logger/logger.h"
#include "network.pb.h"
#include "player/behavior_exception.h"
#include "player/service_disconnect.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/input_service.h"
#include "player/player_gui.h"
#include "player/player_messages.h"
#include "player/state_host.h"
#include "player/step/statistics_overlay.h"
#include "transport/transport_exception.h"
#include "ui/gui_texts.h"
#include "video/services/video_output.h"

namespace {

// A steady clock, so setting the system time cannot shorten or stretch the data watch. Only
// differences between its values mean anything.
int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

MediaServices::MediaServices(StateHost& host, AbstractInputService& input, VideoPictureFacts& picture_facts,
                             Options options)
    : host_(host), input_(input), picture_facts_(picture_facts), options_(std::move(options)),
      video_statistics_(host.statistics())
{
}

MediaServices::~MediaServices()
{
    // The streams' threads end before what they use; the input service belongs to the Player.
    video_.reset();
    // Ended explicitly because the audio callback may hold a plain pointer to this object.
    audio_.disconnect();
}

void MediaServices::start(kr_context* context, const kr_args& args)
{
    context_ = context;
    std::unique_ptr<AbstractVideoOutput> output = options_.video_output
                                                      ? options_.video_output(context)
                                                      : std::make_unique<context_video_output>(context);
    video_host& stream_host = *this;
    video_ = std::make_unique<video_decoding_service>(stream_host, std::move(output), video_clock_);
    // A host callback replaces playback here: packets go straight to handToHost, and serve skips
    // the sound queue. Without it, serve drains the queue itself.
    if (args.host_audio_callback) {
        host_audio_ = args.host_audio_callback;
        audio_.setStreamAudioCallback(this, &MediaServices::handToHost);
    }
}

void MediaServices::handToHost(void* media, const uint8_t* payload, int size)
{
    // The pointer is the one registered in start. Empty packets are dropped, and the size check
    // also keeps a negative size from becoming a huge unsigned length.
    auto* self = static_cast<MediaServices*>(media);
    if (size > 0)
        self->host_audio_(self->context_, payload, static_cast<uint32_t>(size));
}

// What the connection of one media stream says and shows.
struct MediaServices::StreamSteps {
    const char* connecting;  // logged with the host and port
    const char* connected;
    const char* refusal;  // the session's error text, followed by the socket's
    // Posted only after the stream has connected, so a refused stream leaves the previous
    // percentage standing.
    int32_t progress;
};

bool MediaServices::connectStream(uint64_t generation, const StreamSteps& steps, const std::string& host,
                                  const StreamEndpoint& endpoint, const std::function<void()>& connect)
{
    // The stream tokens are session credentials and stay out of the log.
    KR_LOG(KR_LOG_INFO, "%s: %s:%u", steps.connecting, host.c_str(), static_cast<unsigned>(endpoint.port));
    try {
        // The stop check and the connect share one lock with disconnect. A disconnect therefore
        // either came first and is seen here, or waits and then closes the stream just opened. It
        // can be held up for as long as connect takes.
        std::lock_guard<std::mutex> lock(connection_lock_);
        if (stopped(generation))
            return false;
        connect();
    } catch (const TransportException& exception) {
        KR_LOG(KR_LOG_ERROR, "TransportException catched: %s", exception.what());
        // Only transport errors are reworded into a lost connection; other exceptions leave
        // unchanged. The text is the stream's refusal followed directly by the transport's
        // message.
        throw BehaviorException(std::string(steps.refusal) + exception.what(), PlayerErrorConnectionLost, host_.gui());
    }
    postProgress(steps.progress, static_cast<int32_t>(GUIText::PROG_STARTING_GAME));
    KR_LOG(KR_LOG_INFO, "%s", steps.connected);
    return true;
}

bool MediaServices::connectServices(const StreamEndpoints& endpoints)
{
    static constexpr StreamSteps kAudio{"AS Connecting to audio service", "AS Connected",
                                        "Cannot connect audio stream: ", kAudioProgress};
    static constexpr StreamSteps kVideo{"VS Connecting to video decoding service", "VS Connected",
                                        "Cannot connect video stream: ", kVideoProgress};
    // Read once for the whole sequence, so a disconnect between any two streams is noticed by the
    // next check. A false result means the attempt was stopped, not that it failed.
    const uint64_t generation = generation_.load();
    KR_LOG(KR_LOG_DEBUG, "Connecting services");
    if (!video_)
        throw BehaviorException("The media services were never started", PlayerErrorInternal, host_.gui());
    const std::string& host = endpoints.host;
    if (!connectStream(generation, kAudio, host, endpoints.audio, [&] {
            audio_.connect(host, static_cast<uint16_t>(endpoints.audio.port), endpoints.audio.token);
        }))
        return false;
    if (!connectStream(generation, kVideo, host, endpoints.video, [&] {
            video_->connect(host, static_cast<uint16_t>(endpoints.video.port),
                            static_cast<uint32_t>(endpoints.video.token));
        }))
        return false;
    if (!connectInput(generation, host, endpoints.input))
        return false;
    postProgress(kInputProgress, static_cast<int32_t>(GUIText::PROG_READY_TO_PLAY));
    KR_LOG(KR_LOG_INFO, "IS Connected");

    {
        // Checked once more under the lock, because a disconnect after the input set-up would
        // otherwise be overwritten by connected_ = true.
        std::lock_guard<std::mutex> lock(connection_lock_);
        if (stopped(generation))
            return false;
        first_picture_shown_.store(false);
        // The time allowed for first data starts here, after all set-up, so a slow connect does
        // not use it up.
        watch_deadline_ns_.store(now() + kDataWatchNs);
        watch_armed_.store(true);
        // Stored last with release order, so a thread that sees it through an acquiring read also
        // sees the watch and picture flags set above.
        connected_.store(true, std::memory_order_release);
    }
    KR_LOG(KR_LOG_INFO, "All services have been connected.");
    return true;
}

bool MediaServices::chooseUdpInputs()
{
    const bool use_udp = host_.hasManagerCapability(jx::network::protocol::UDP_INPUTS);
    // The host is told the same choice that is passed to Connect. A reconnect asks again, so the
    // choice follows the capabilities known at that time.
    host_.setUseUdpInputs(use_udp);
    return use_udp;
}

bool MediaServices::connectInput(uint64_t generation, const std::string& host, const StreamEndpoint& input)
{
    const bool use_udp = chooseUdpInputs();
    KR_LOG(KR_LOG_INFO, "IS Connecting to input service : %s:%u, use udp inputs %d", host.c_str(),
           static_cast<unsigned>(input.port), use_udp ? 1 : 0);
    // Spares a pointless connect. A disconnect can still arrive right after this check, which is
    // why the generation is tested again once Connect returns.
    if (stopped(generation))
        return false;
    // Not under the connection lock: the input link's set-up can take seconds, and the input
    // service keeps its own connect and disconnect apart.
    input_.Connect(input.token, host, static_cast<uint16_t>(input.port), use_udp);
    if (stopped(generation)) {
        // The disconnect may have come before this connection began: close it here.
        input_.Disconnect();
        return false;
    }
    return true;
}

void MediaServices::reconnectInput(const std::string& host, uint16_t port, int32_t token)
{
    const bool use_udp = chooseUdpInputs();
    // The old link is closed before the new one opens; audio and video keep running throughout.
    input_.Disconnect();
    input_.Connect(token, host, port, use_udp);
}

void MediaServices::postProgress(int32_t percent, int32_t text_index)
{
    // Goes through the message pool because connecting does not run on the Player's thread, where
    // the GUI has to be changed. The message takes the text first and the percentage second.
    host_.pool().post<SetProgressMessage>(text_index, percent);
}

void MediaServices::disconnect()
{
    std::lock_guard<std::mutex> lock(connection_lock_);
    // Raised before anything is closed, so a connection waiting for the lock finds its number
    // outdated and opens no further stream.
    generation_.fetch_add(1);
    connected_.store(false);
    watch_armed_.store(false);
    // A connection in progress gives up its input link at once.
    input_.requestConnectStop();
    // The audio service exists from construction, but the video service only after start, hence
    // the null check below.
    disconnect_logged([this] { audio_.disconnect(); });
    disconnect_logged([this] {
        if (video_)
            video_->disconnect();
    });
}

void MediaServices::serve(const StepContext& step)
{
    // Returns before step.render is written, so the caller's value stands while nothing is
    // connected.
    if (!connected())
        return;
    try {
        checkDataWatch();
        // Input is sent only when the step brings both the snapshot and the device list.
        if (step.input_state && step.input_devices)
            input_.step(*step.input_state, *step.input_devices);
        serveVideo(step);
        // Sound is played here only without a host callback, which would already have received the
        // packets.
        if (!host_audio_)
            playQueuedSound(step.context);
        feedStatistics();
    } catch (const BehaviorException& exception) {
        host_.raiseBehaviorException(exception, true);
    } catch (const std::exception& exception) {
        // An exception with an empty message still gives the user a readable text. Its error code
        // is the internal one, while a BehaviorException above keeps its own.
        const std::string text = exception.what()[0] != '\0' ? exception.what() : "Unknown error!";
        host_.raiseBehaviorException(BehaviorException(text, PlayerErrorInternal, host_.gui()), true);
    }
}

void MediaServices::checkDataWatch()
{
    if (!watch_armed_.load())
        return;
    if (now() > watch_deadline_ns_.load()) {
        // Disarmed before throwing, so the error is raised once and not again in each following
        // step.
        watch_armed_.store(false);
        throw BehaviorException("UDP is not allowed", PlayerErrorUdpIsNotAllowed, host_.gui());
    }
    // All three links must report data to end the watch. An input link working over TCP always
    // does, so then audio and video decide.
    if (input_.hasReceivedData() && audio_.hasReceivedData() && video_->hasReceivedData())
        watch_armed_.store(false);
}

void MediaServices::serveVideo(const StepContext& step)
{
    kr_video_draw_info info{};
    bool decoded = false;
    const bool new_picture = video_->step(&info, &decoded);
    // The shell presents the frame only when a new picture was drawn into it.
    *step.render = new_picture;
    // Without a new picture the facts, the loader and the offer permission stay as the last
    // picture left them.
    if (!new_picture)
        return;
    picture_facts_.width = info.width;
    picture_facts_.height = info.height;
    picture_facts_.decoder_kind = info.decoder_type;
    picture_facts_.profile = info.decoder_profile;
    // The statistics are told only when the decoder changes, not for each picture.
    if (info.decoder_type != decoder_type_) {
        decoder_type_ = info.decoder_type;
        host_.statistics().setDecoderType(decoder_type_);
    }
    if (AbstractPlayerGUI* gui = host_.gui()) {
        gui->hideLoader();
        // The first picture replaces the launch screen's modal; later ones leave alone the
        // notices a state shows over the running game.
        if (!first_picture_shown_.load())
            gui->closeModal();
    }
    // Set after the modal check above, and even without a GUI. connectServices clears it, so the
    // first picture of each new connection closes the modal again.
    first_picture_shown_.store(true);
    // Repeated for every new picture, but the experiment ignores it once the hot key is armed, so
    // an offer already left is not advertised again.
    host_.subscriptionExperiment().set_offer_allowed(true);
}

void MediaServices::playQueuedSound(kr_context* context)
{
    const uint8_t* payload = nullptr;
    int length = 0;
    // Drains everything queued since the last step. Each locked packet is unlocked even when it
    // fails to decode, and the payload is used only in between, so one bad packet does not stop
    // the sound.
    while (audio_.lockPacket(&payload, &length)) {
        const int result = kr_context_play_audio(context, payload, static_cast<uint32_t>(length));
        if (result != KR_CONTEXT_OK)
            KR_LOG(KR_LOG_DEBUG, "Failed to decode audio packet: %d", result);
        audio_.unlockPacket();
    }
}

void MediaServices::feedStatistics()
{
    const AudioService::Counters counters = audio_.getStatistics();
    host_.statistics().updateAudioCounters(counters.bytes_received, counters.packets_received, counters.packets_lost,
                                           counters.late_packets);
}

video_stream_settings MediaServices::videoStreamSettings() const { return video_stream_settings::from_environment(); }

// A clock given in the options must count nanoseconds, since its values are added to and compared
// with kDataWatchNs. Setting the deadline and checking it both go through here, so they share one
// time base.
int64_t MediaServices::now() const { return options_.clock ? options_.clock() : steady_now_ns(); }
