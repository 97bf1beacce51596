/*
 * Keeps one UDP audio stream alive on a worker thread and passes its payloads on. connect opens
 * the socket and launches the worker, whose loop repeats the stream request, receives datagrams
 * and reopens the socket after errors. A datagram passes the sender and size checks, then the
 * token and sequence validation, and ends in the callback or the queue. The worker's stream state
 * has no lock, so connect and disconnect touch the socket and address only while the worker is
 * stopped; the counters and the callback have a mutex each.
 */
#include "audio/audio_service.h"

#include <arpa/inet.h>

#include <exception>

#include "environment_system/environment_system.h"
#include "logger/logger.h"
#include "thread_monitor/thread_monitor_service.h"
#include "transport/transport_exception.h"

// Reserving the full limit up front means that recording a sender never reallocates on the worker
// thread.
AudioService::AudioService() { reported_senders_.reserve(kMaxReportedSenders); }

// The worker runs on this object's members, so it has to be finished before they are destroyed.
AudioService::~AudioService() { disconnect(); }

void AudioService::connect(const std::string& host, uint16_t port, int32_t token)
{
    std::lock_guard<std::mutex> lock(control_lock_);
    if (running_ && host == host_ && port == port_ && token == token_) {
        // The token stays out of the log.
        KR_LOG(KR_LOG_INFO, "Already connected to audio stream %s:%d", host.c_str(), port);
        return;
    }
    // The old worker reads host_, port_ and token_ without a lock, so it must have ended before
    // they change.
    stop();
    KR_LOG(KR_LOG_DEBUG, "AS: connecting to audio stream %s:%d", host.c_str(), port);
    host_ = host;
    port_ = port;
    token_ = token;
    if (!openSocket(false))
        throw TransportException("Cannot connect to audio server");
    if (!launch()) {
        socket_.close(false);
        throw TransportException("Cannot connect to audio server");
    }
    // Set only once both the socket and the thread are up; after a throw it is still false, so the
    // same address and token are tried afresh instead of counting as connected.
    running_ = true;
    KR_LOG(KR_LOG_DEBUG, "AS: audio stream connected.(forked)");
}

// Not to be called from the audio callback: that runs on the worker, and stop waits for the worker
// to end.
void AudioService::disconnect()
{
    std::lock_guard<std::mutex> lock(control_lock_);
    stop();
}

void AudioService::stop()
{
    if (!running_)
        return;
    KR_LOG(KR_LOG_DEBUG, "AS: disconnecting audio stream");
    running_ = false;
    // The socket is closed only after the join, since the worker uses it until then. A failing
    // join is logged and the close still happens, which also keeps exceptions out of the
    // destructor.
    try {
        join();
    } catch (const std::exception& error) {
        KR_LOG(KR_LOG_ERROR, "std::exception: %s", error.what());
    }
    socket_.close(false);
}

void AudioService::setStreamAudioCallback(void* user_data, Callback callback)
{
    // Waits for a running callback to return, so afterwards the old user data is no longer in use.
    // The callback itself must not call this, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(callback_lock_);
    callback_ = callback;
    callback_user_data_ = user_data;
    if (callback)
        KR_LOG(KR_LOG_INFO, "AS: using callback for audio decoding.");
    else
        KR_LOG(KR_LOG_INFO,
               "AS: audio callback disabled. Audio decoding will be performed from kr_player step as usual.");
}

bool AudioService::lockPacket(const uint8_t** payload, int* length)
{
    *length = queue_.lock(payload);
    return *length > 0;
}

AudioService::Counters AudioService::getStatistics() const
{
    std::lock_guard<std::mutex> lock(statistics_lock_);
    return counters_;
}

bool AudioService::openSocket(bool quiet)
{
    if (!socket_.open(host_, port_, quiet))
        return false;
    // Each successful opening starts the counters at zero, reconnects included; a failed one
    // leaves them as they were.
    std::lock_guard<std::mutex> lock(statistics_lock_);
    counters_ = Counters{};
    return true;
}

bool AudioService::sendRequest()
{
    // Built for each send, so the DSCP setting is read again every time.
    const auto request =
        sound_v2::build_request(token_, environment_system::get_int(KR_ENV_NETWORK_AUDIO_DSCP));
    return socket_.send(request.data(), request.size());
}

void AudioService::execute()
{
    const auto monitor = ThreadMonitorService::instance()->registerThread("Audio service");
    first_packet_ = true;
    stalled_ = false;
    attempts_ = 0;
    protocol_ = Protocol::V1;
    int request_countdown = kRequestEveryTurns;
    request_failed_ = !sendRequest();

    while (!is_stop_requested()) {
        monitor->tick();
        // Counts loop turns, not time: the countdown reaches 0 on the 47th turn, so the request is
        // renewed even while packets keep arriving.
        if (--request_countdown == 0) {
            request_countdown = kRequestEveryTurns;
            request_failed_ = !sendRequest();
        }
        if (request_failed_) {
            // A reconnect whose request fails leaves request_failed_ set, so the next turn comes
            // back here; the pause inside reconnect keeps this from spinning.
            reconnect();
            continue;
        }
        const AudioSocket::Arrival arrival = socket_.receive(datagram_.data(), datagram_.size(), kReceiveTimeoutMs);
        switch (arrival.kind) {
        case AudioSocket::Arrival::Kind::Failed:
            reconnect();
            break;
        case AudioSocket::Arrival::Kind::TimedOut:
            request_failed_ = !sendRequest();
            ++attempts_;
            // Before the first packet the timeouts simply add up. In a playing stream the first
            // timeout marks the stall and restarts the count at 1, because an earlier stall may
            // have left its own total. Four timeouts in a row are logged as 4 * 150 = 600
            // milliseconds.
            if (!first_packet_ && !stalled_) {
                KR_LOG(KR_LOG_DEBUG, "AS: timeout of %d milliseconds exceeded, waiting for packets.",
                       kReceiveTimeoutMs);
                stalled_ = true;
                attempts_ = 1;
            }
            break;
        case AudioSocket::Arrival::Kind::Datagram:
            // Set before any check, so datagrams from unknown senders or with a wrong token count
            // too.
            received_data_.store(true);
            onDatagram(arrival);
            break;
        }
    }
    if (stalled_)
        KR_LOG(KR_LOG_DEBUG, "AS: audio stream was stopped.Timeout is %u milliseconds(%d attempts).",
               static_cast<unsigned>(attempts_ * kReceiveTimeoutMs), attempts_);
}

void AudioService::reconnect()
{
    if (!first_packet_)
        KR_LOG(KR_LOG_DEBUG, "AS: reconnect audio stream");
    // Read before the flag is set: losing a playing stream is logged, while repeated attempts
    // before a first packet stay quiet. Setting the flag makes the next server datagram choose the
    // protocol and restart the sequence.
    const bool quiet = first_packet_;
    first_packet_ = true;
    socket_.close(quiet);
    sleep_milliseconds(kReconnectPauseMs);
    openSocket(quiet);
    request_failed_ = !sendRequest();
}

void AudioService::onDatagram(const AudioSocket::Arrival& arrival)
{
    // The sender is checked first, so an oversize datagram from elsewhere is reported as an
    // unknown sender and not as a bad audio frame.
    if (!arrival.from_server) {
        reportUnknownSender(arrival.source);
        return;
    }
    // Too long for an audio frame: dropped like any malformed datagram. Nothing is wrong with
    // the socket, so this is no reason to reconnect.
    if (arrival.oversize) {
        KR_LOG(KR_LOG_WARNING, "AS: a datagram of %zu bytes is longer than %zu and was dropped", arrival.length,
               kDatagramCapacity);
        return;
    }
    onServerDatagram(arrival.length);
}

void AudioService::reportUnknownSender(const sockaddr_in& source)
{
    // Address and port are compared together, so another port on the same host counts as a new
    // sender.
    for (const sockaddr_in& known : reported_senders_)
        if (known.sin_addr.s_addr == source.sin_addr.s_addr && known.sin_port == source.sin_port)
            return;
    if (reported_senders_.size() == kMaxReportedSenders)
        return;
    reported_senders_.push_back(source);
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &source.sin_addr, address, sizeof address);
    KR_LOG(KR_LOG_ERROR, "Received data from unknown host %s:%d!", address, ntohs(source.sin_port));
}

void AudioService::onServerDatagram(size_t length)
{
    if (first_packet_) {
        protocol_ = protocolOf(length);
        KR_LOG(KR_LOG_INFO, "Received the first sound packet of %s",
               protocol_ == Protocol::V2 ? "PROTOCOL_V2" : "PROTOCOL_V1");
        // A new stream numbers its packets afresh; the old value would make them look late.
        last_sequence_ = 0;
        socket_.forget_reported_error();
    }
    if (protocol_ != Protocol::V2)
        return;  // the first-packet flag stays set: the next datagram is tested again
    // protocolOf already required a full header for the first packet; this covers the ones after
    // it.
    if (length < sound_v2::kHeaderSize)
        return;
    const SoundV2DataInboundBuffer datagram(datagram_.data(), length);
    handleValidated(datagram.validate(token_, last_sequence_), datagram);
    if (first_packet_) {
        KR_LOG(KR_LOG_DEBUG, "AS: first packet received after %u milliseconds (%d attempts). Length is %d.",
               static_cast<unsigned>(attempts_ * kReceiveTimeoutMs), attempts_, static_cast<int>(length));
        first_packet_ = false;
        attempts_ = 0;
    } else if (stalled_) {
        KR_LOG(KR_LOG_DEBUG, "AS: audio stream continues to play after %u milliseconds(%d attempts).",
               static_cast<unsigned>(attempts_ * kReceiveTimeoutMs), attempts_);
        stalled_ = false;
    }
}

AudioService::Protocol AudioService::protocolOf(size_t length)
{
    // A datagram shorter than the header reads as token 0.
    const SoundV2DataInboundBuffer datagram(datagram_.data(), length);
    // The length test matters when the session token is 0: a short datagram reads as token 0 and
    // would otherwise match.
    if (length >= sound_v2::kHeaderSize && datagram.token() == token_)
        return Protocol::V2;
    KR_LOG(KR_LOG_INFO, " protocol error (size == %i; token == %i)", static_cast<int>(length), datagram.token());
    return Protocol::V1;
}

// Only an accepted datagram gets past the switch; the other results deliver nothing and leave the
// last sequence number alone.
void AudioService::handleValidated(sound_v2::Validation result, const SoundV2DataInboundBuffer& datagram)
{
    switch (result) {
    case sound_v2::Validation::WrongToken:
        // The tokens admit a client to the stream: neither value reaches the log.
        KR_LOG(KR_LOG_ERROR, "Wrong token!");
        return;
    case sound_v2::Validation::Duplicate:
        return;
    case sound_v2::Validation::Late: {
        std::lock_guard<std::mutex> lock(statistics_lock_);
        ++counters_.late_packets;
        return;
    }
    case sound_v2::Validation::Accepted:
        break;
    }
    deliver(datagram.payload(), static_cast<int>(datagram.size()));
    const int32_t sequence = datagram.sequence();
    {
        std::lock_guard<std::mutex> lock(statistics_lock_);
        // sequence > last sequence >= 0, so the difference cannot overflow.
        counters_.packets_lost += static_cast<uint32_t>(sequence - last_sequence_ - 1);
    }
    if (sequence > 0)
        last_sequence_ = sequence;
}

void AudioService::deliver(const uint8_t* payload, int length)
{
    {
        // Held during the call, so a slow callback delays both receiving and
        // setStreamAudioCallback. The payload is valid only for that call, as the next datagram
        // reuses the buffer.
        std::lock_guard<std::mutex> lock(callback_lock_);
        if (callback_)
            callback_(callback_user_data_, payload, length);
        else
            queue_.enqueue(payload, static_cast<uint32_t>(length));
    }
    // Counted once handed on: a reader that sees the count move finds the payload queued.
    std::lock_guard<std::mutex> lock(statistics_lock_);
    counters_.bytes_received += static_cast<uint32_t>(length);
    ++counters_.packets_received;
}
