#include "video_socket.h"

#include <algorithm>
#include <cstdint>

#include "logger/logger.h"
#include "transport/transport_exception.h"

void video_socket::open(const std::string& host, uint16_t port, uint32_t receive_buffer_bytes)
{
    close();
    const auto server = ServerDatagramSocket::ipv4_endpoint(host, port);
    if (!server)
        throw TransportException("Failed to open socket: the video server address is not an IPv4 address");
    if (socket_.open(*server, static_cast<int>(std::min<uint32_t>(receive_buffer_bytes, INT32_MAX))) != 0)
        throw TransportException("Failed to open socket");
    last_error_ = 0;
}

void video_socket::close() { socket_.close(); }

video_socket::receive_result video_socket::receive(uint8_t* buffer, size_t capacity, int timeout_ms, size_t* length)
{
    *length = 0;
    const ServerDatagramSocket::Arrival arrival = socket_.receive(buffer, capacity, timeout_ms);
    switch (arrival.kind) {
    case ServerDatagramSocket::Arrival::Kind::TimedOut:
        return receive_result::nothing;
    case ServerDatagramSocket::Arrival::Kind::Failed:
        // A port-unreachable answer to an earlier report surfaces here; like any read failure
        // it makes the service reopen the socket.
        last_error_ = arrival.error;
        return receive_result::failed;
    case ServerDatagramSocket::Arrival::Kind::Datagram:
        break;
    }
    // Only the server may feed the stream. Its address decides, not the port: a server may send
    // its video from another port than the one that takes the reports.
    if (!arrival.from_server_address)
        return receive_result::nothing;
    if (arrival.oversize) {
        KR_LOG(KR_LOG_WARNING, "VS: dropped an oversize datagram of %zu bytes", arrival.length);
        return receive_result::nothing;
    }
    *length = arrival.length;
    return receive_result::datagram;
}

void video_socket::send_datagram(const uint8_t* data, size_t size)
{
    socket_.send(data, size);  // a lost report is not reported
}

uint16_t video_socket::local_port() const { return socket_.local_port(); }
