/*
 * Wraps the datagram socket with logging and turns its results into what the audio worker acts on.
 * The calls pass straight through, and a nonzero error code goes to report_error, which remembers
 * the last code so that a lasting fault does not fill the log.
 */
#include "audio/audio_socket.h"

#include "logger/logger.h"

bool AudioSocket::open(const std::string& host, uint16_t port, bool quiet)
{
    if (!quiet)
        KR_LOG(KR_LOG_DEBUG, "AS: socket open");
    // Reopening starts from a closed socket, whatever state the last one was left in.
    close(true);
    const auto server = ServerDatagramSocket::ipv4_endpoint(host, port);
    if (!server) {
        KR_LOG(KR_LOG_ERROR, "AS: failed to open socket: the server address is not a dotted IPv4 address");
        return false;
    }
    if (const int error = socket_.open(*server, kReceiveBufferBytes)) {
        KR_LOG(KR_LOG_ERROR, "AS: failed to open socket");
        report_error("socketOpen()", error);
        return false;
    }
    if (!quiet)
        KR_LOG(KR_LOG_DEBUG, "AS: sockopt SO_RCVBUF argument %d B, value %d B, result %d", kReceiveBufferBytes,
               kReceiveBufferBytes, socket_.receive_buffer_result());
    return true;
}

void AudioSocket::close(bool quiet)
{
    if (!quiet)
        KR_LOG(KR_LOG_DEBUG, "AS: socket close");
    if (const int error = socket_.close())
        report_error("closesocket()", error);
}

bool AudioSocket::send(const uint8_t* bytes, size_t count)
{
    if (const int error = socket_.send(bytes, count)) {
        report_error("sendto()", error);
        return false;
    }
    return true;
}

AudioSocket::Arrival AudioSocket::receive(uint8_t* buffer, size_t capacity, int timeout_ms)
{
    Arrival arrival = socket_.receive(buffer, capacity, timeout_ms);
    if (arrival.kind == Arrival::Kind::Failed) {
        report_error(arrival.wait_failed ? "select()" : "recv()", arrival.error);
    } else if (arrival.kind == Arrival::Kind::Datagram && arrival.length == 0) {
        // UDP has no connection to close, so an empty datagram is turned into a time-out: the
        // caller then repeats its request instead of reopening the socket.
        KR_LOG(KR_LOG_ERROR, "AS: An error occured in recv(). The recv() result is 0. Connection has been closed by "
                             "remote host.");
        arrival.kind = Arrival::Kind::TimedOut;
    }
    return arrival;
}

void AudioSocket::report_error(const char* context, int code)
{
    // Codes 111, 111, 113, 111 give three lines: only a repeat of the code just logged is skipped,
    // even when it comes from another call.
    if (code == last_reported_error_)
        return;
    if (code != 0)
        KR_LOG(KR_LOG_ERROR, "AS: an error occurred in %s, error code: %d", context, code);
    else
        KR_LOG(KR_LOG_INFO, "AS: in ERROR_SUCCESS condition.");
    last_reported_error_ = code;
}
