// Plays the service's web page against the run-demo launch listener on loopback: a page of the
// allowed origin opens the websocket with a well-formed handshake, then sends the input as
// frames, each record a head byte (bit 7: the final fragment; bits 0 to 3: the opcode), a
// 16-bit payload length and the payload; the target masks each frame as a browser does and
// closes the link after the last. The listener is polled as the player thread polls it until
// it took a text, the link closed, or a bound passed. A text taken is a run of the bytes the
// page sent in data frames (fragments put together or not), at most 8,190 characters.
// Left out: frames whose length fields or masking disagree with their bytes, and the handshake
// itself (its origin check has a target of its own); both are the websocket library's reading.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "websocket/websocket_server.h"

namespace {

constexpr const char* kSite = "https://korvane.example";
constexpr size_t kLongestText = 8190;
constexpr int kPollBound = 400;

// The page's end of the link.
class Page {
public:
    // A few tries: over hundreds of thousands of links a connect now and then finds the
    // loopback's tuple still taken. A page that never gets through stops the run.
    explicit Page(uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                return;
            std::perror("the page cannot reach the listener");
            if (fd_ >= 0)
                close(fd_);
        }
        std::abort();
    }
    // Reset, not closed: a closed link would wait out its time on one side or the other, and
    // a run of many inputs would use up the loopback's ports.
    ~Page()
    {
        const linger reset{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd_);
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    void send_bytes(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Reads what arrived without waiting; false once the listener closed the link.
    bool read_waiting(std::string* into = nullptr)
    {
        char bytes[4096];
        for (;;) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 0) <= 0)
                return true;
            const ssize_t got = recv(fd_, bytes, sizeof bytes, 0);
            if (got <= 0)
                return false;
            if (into)
                into->append(bytes, static_cast<size_t>(got));
        }
    }

private:
    static constexpr int kConnectAttempts = 5;
    int fd_ = -1;
};

std::string masked_frame(uint8_t head, const uint8_t* payload, size_t length)
{
    std::string frame(1, static_cast<char>(head & 0x8F));
    if (length < 126) {
        frame += static_cast<char>(0x80 | length);
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    }
    const uint8_t mask[4] = {0x37, 0xFA, 0x21, 0x3D};
    frame.append(reinterpret_cast<const char*>(mask), sizeof mask);
    for (size_t i = 0; i < length; ++i)
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A clock that stands still: the listener's 60 s lifetime never ends a run.
    const auto start = std::chrono::steady_clock::now();
    websocket_server listener(0, kSite, [start] { return start; });
    Page page(listener.port());
    page.send_bytes(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "Origin: ") +
                    kSite + "\r\n\r\n");
    std::string answer;
    for (int round = 0; round < kPollBound && answer.find("\r\n\r\n") == std::string::npos; ++round) {
        listener.poll();
        if (!page.read_waiting(&answer))
            std::abort();  // the page of the allowed origin is always let in
    }
    if (answer.rfind("HTTP/1.1 101", 0) != 0)
        std::abort();

    std::string sent;  // the payloads of the data frames, in order
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t head = data[at];
        const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const uint8_t* payload = data + at + 3;
        at += 3 + length;
        if ((head & 0x0F) <= 2)
            sent.append(reinterpret_cast<const char*>(payload), length);
        page.send_bytes(masked_frame(head, payload, length));
    }
    const uint8_t going_away[] = {0x03, 0xE9};
    page.send_bytes(masked_frame(0x88, going_away, sizeof going_away));

    for (int round = 0; round < kPollBound && !listener.is_received(); ++round) {
        listener.poll();
        if (!page.read_waiting())
            break;
    }
    if (listener.is_received()) {
        const std::string text = listener.received_text();
        if (text.size() > kLongestText || sent.find(text) == std::string::npos)
            std::abort();
    }
    return 0;
}
