#pragma once
// The game's sound: the SoundV2 audio stream of the game server over UDP. The service asks the
// server for the stream, checks every datagram against the server's address, the session's
// audio token and the last sequence number, counts what arrived, was lost or came late, and
// hands each accepted payload to the host's callback or to the queue the player thread drains.
// A stream that stalls is asked for again every 150 ms; a socket error reopens the socket.
//
// Threading: connect, disconnect and setStreamAudioCallback on the Player's threads (the
// "Player initialization" thread connects); lockPacket, unlockPacket, getStatistics and
// hasReceivedData on the player thread. The service's own thread, "Audio service", receives
// and delivers; the callback runs there, under the callback lock, so that changing the
// callback never races a running call.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_socket.h"
#include "audio/kr_queue.h"
#include "audio/sound_v2.h"
#include "common/thread.h"

class AudioService : private Thread {
public:
    // Called on the "Audio service" thread with each accepted payload.
    using Callback = void (*)(void* user_data, const uint8_t* payload, int size);

    struct Counters {
        uint32_t bytes_received = 0;    // payload bytes delivered
        uint32_t packets_received = 0;  // payloads delivered
        uint32_t packets_lost = 0;      // sequence numbers skipped
        uint32_t late_packets = 0;      // below the last sequence
    };

    static constexpr size_t kDatagramCapacity = 1600;
    static constexpr int kReceiveTimeoutMs = 150;
    static constexpr int kRequestEveryTurns = 47;
    static constexpr int kReconnectPauseMs = 100;
    // Unknown senders are reported once each; past this many, further ones are dropped without
    // a word so that a flood of sources cannot grow the list without bound.
    static constexpr size_t kMaxReportedSenders = 64;

    AudioService();
    ~AudioService();

    // Asks host:port (dotted IPv4, never resolved) for the stream of this token and starts the
    // "Audio service" thread; the same stream again keeps the running one. Throws
    // TransportException "Cannot connect to audio server" when the socket cannot be opened.
    void connect(const std::string& host, uint16_t port, int32_t token);
    // Stops the thread (within about a quarter of a second) and closes the socket.
    void disconnect();

    // With a callback, accepted payloads go to it instead of the queue; none restores the queue.
    void setStreamAudioCallback(void* user_data, Callback callback);
    // The oldest queued payload, held until unlockPacket; false when none is queued.
    bool lockPacket(const uint8_t** payload, int* length);
    void unlockPacket() { queue_.unlock(); }

    Counters getStatistics() const;
    // Set when any datagram arrived; never cleared.
    bool hasReceivedData() const { return received_data_.load(); }

private:
    // The fuzz target plays the socket's part: it hands the worker's datagram handling the
    // bytes a server could send, without a socket or the worker thread.
    friend struct AudioServiceFuzzAccess;

    enum class Protocol { V1, V2 };

    // Joins the worker and closes the socket (control_lock_ held).
    void stop();
    // The "Audio service" thread.
    void execute() override;
    bool openSocket(bool quiet);
    bool sendRequest();
    // Closes, pauses and reopens the socket, then asks for the stream again.
    void reconnect();
    void onDatagram(const AudioSocket::Arrival& arrival);
    void onServerDatagram(size_t length);
    void reportUnknownSender(const sockaddr_in& source);
    Protocol protocolOf(size_t length);
    void handleValidated(sound_v2::Validation result, const SoundV2DataInboundBuffer& datagram);
    void deliver(const uint8_t* payload, int length);

    // connect and disconnect may come from different threads of the Player.
    std::mutex control_lock_;
    // Set by connect while the worker is stopped, read by the worker.
    std::string host_;
    uint16_t port_ = 0;
    int32_t token_ = 0;
    bool running_ = false;  // under control_lock_

    // The worker's own state.
    AudioSocket socket_;
    std::array<uint8_t, kDatagramCapacity> datagram_{};
    bool first_packet_ = true;
    bool stalled_ = false;
    bool request_failed_ = false;
    int attempts_ = 0;
    Protocol protocol_ = Protocol::V1;
    int32_t last_sequence_ = 0;
    std::vector<sockaddr_in> reported_senders_;

    mutable std::mutex statistics_lock_;
    Counters counters_;

    std::mutex callback_lock_;
    Callback callback_ = nullptr;
    void* callback_user_data_ = nullptr;

    kr_queue queue_;
    std::atomic<bool> received_data_{false};
};
