#pragma once
// The client's UDP socket of the video stream: neither bound nor connected, reports go out with
// sendto to the server's video endpoint, and only datagrams from the server's address (from any
// of its ports) are taken in.
// Used by one thread at a time (the caller of connect, then the "Video service" thread).

#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/server_datagram_socket.h"
#include "video/video_report_sender.h"

class video_socket final : public AbstractDatagramSink {
public:
    enum class receive_result {
        datagram,  // length bytes from the server
        nothing,   // the time-out passed, or a datagram was dropped (another address, oversize)
        failed,    // poll or the read failed; last_error() tells why
    };

    video_socket() = default;
    ~video_socket() override { close(); }
    video_socket(const video_socket&) = delete;
    video_socket& operator=(const video_socket&) = delete;

    // Throws TransportException when the host is not a dotted IPv4 address or no socket can be
    // made. receive_buffer_bytes goes to SO_RCVBUF; the kernel caps it (the result is not checked).
    void open(const std::string& host, uint16_t port, uint32_t receive_buffer_bytes);
    void close();
    bool is_open() const { return socket_.is_open(); }

    // Waits up to timeout_ms for one datagram of at most capacity bytes. A longer datagram is
    // never a valid one: it is detected with MSG_TRUNC and dropped.
    receive_result receive(uint8_t* buffer, size_t capacity, int timeout_ms, size_t* length);
    int last_error() const { return last_error_; }

    // A failed send is not reported: the report is lost.
    void send_datagram(const uint8_t* data, size_t size) override;

    // The local port (tests; the server learns it from the first report).
    uint16_t local_port() const;

private:
    ServerDatagramSocket socket_;
    int last_error_ = 0;
};
