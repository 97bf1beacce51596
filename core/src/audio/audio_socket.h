#pragma once
// The audio stream's UDP socket: opened towards one server (a dotted IPv4 address, never
// resolved), sending the stream request and receiving datagrams with a time-out. Socket errors
// are logged once per new error code ("AS: an error occurred in %s, error code: %d").
//
// Threading: owned by the AudioService; used on the caller of connect/disconnect while the
// worker is stopped, and on the "Audio service" thread while it runs, never on both at once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/server_datagram_socket.h"

class AudioSocket {
public:
    static constexpr int kReceiveBufferBytes = 6400;

    AudioSocket() = default;
    ~AudioSocket() { close(true); }
    AudioSocket(const AudioSocket&) = delete;
    AudioSocket& operator=(const AudioSocket&) = delete;

    // A text that is not a dotted IPv4 address fails here: with a lenient parser a bad text
    // becomes 255.255.255.255 and the request would go out as a broadcast. Quiet skips the
    // debug lines (reconnects while waiting for the first packet). False on failure, logged.
    bool open(const std::string& host, uint16_t port, bool quiet);
    void close(bool quiet);
    bool is_open() const { return socket_.is_open(); }

    // The bytes to the server; false on failure (logged under "sendto()").
    bool send(const uint8_t* bytes, size_t count);

    using Arrival = ServerDatagramSocket::Arrival;
    // Waits up to timeout_ms for one datagram. An empty datagram is logged and reads as a
    // time-out. An oversize one, or one from another sender, is reported as it is, so the caller
    // checks the sender first and then drops it without touching the socket.
    Arrival receive(uint8_t* buffer, size_t capacity, int timeout_ms);

    // The first packet of a stream starts error reporting afresh.
    void forget_reported_error() { last_reported_error_ = 0; }

private:
    // Logs the socket error under the context when it differs from the last one logged.
    void report_error(const char* context, int code);

    ServerDatagramSocket socket_;
    int last_reported_error_ = 0;
};
