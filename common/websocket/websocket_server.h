#pragma once
// The run-demo launch listener: a plain websocket server on the loopback interface that waits
// for the service's web page to send the launch text. Polled once per step on the player thread,
// never blocking it. At most one exists at a time (the library's protocol table is process-wide).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "desktop/launch_url.h"

struct lws;
struct lws_context;

class websocket_server {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr uint16_t kDefaultPort = 8001;
    static constexpr std::chrono::seconds kLifetime{60};

    // Throws std::runtime_error("libwebsocket init failed") when the port cannot be opened.
    // Port 0 lets the system choose a free port (tests), which port() then tells.
    // allowed_origin: the origin ("scheme://host[:port]", a trailing path is ignored) of the only
    // page that may connect; clock: for tests that need the 60 s deadline to pass.
    websocket_server(uint16_t port, std::string allowed_origin, Clock clock = std::chrono::steady_clock::now);
    ~websocket_server();
    websocket_server(const websocket_server&) = delete;
    websocket_server& operator=(const websocket_server&) = delete;

    // Services the sockets once without waiting; sets the timed-out flag at the deadline.
    // Throws std::runtime_error("Error polling for socket activity") when the library fails.
    void poll();
    bool is_received() const { return received_; }
    bool is_timed_out() const { return timed_out_; }
    std::string received_text() const { return text_; }

    // The port listened on.
    uint16_t port() const { return port_; }

    // The launch text can be as long as the longest launch URL the start-up parser keeps; a
    // longer message is refused.
    static constexpr size_t kMaxMessageLength = kLaunchUrlMaxLength;

    // A whole message.
    void on_receive(const void* data, size_t length);
    // One piece of a connection's message as the library hands it over: a message, and each of
    // its fragments, may come in several pieces; last marks the message's end.
    void on_receive_piece(lws* connection, const void* data, size_t length, bool last);
    void on_closed(lws* connection);
    // Whether a connecting page of that origin may talk to us: only the service's own site,
    // compared as normalised origins.
    bool accepts_origin(const std::string& origin) const;

private:
    uint16_t port_;
    lws_context* context_ = nullptr;
    Clock clock_;
    std::chrono::steady_clock::time_point deadline_;
    bool timed_out_ = false;
    bool received_ = false;
    std::string text_;
    std::string allowed_origin_;  // normalised
    // The message each connection is sending, until its last piece.
    struct PendingMessage {
        std::string text;
        bool too_long = false;  // refused: its remaining pieces are dropped
    };
    std::map<lws*, PendingMessage> pending_;
};

// The origin of a site address: "https://host:port/path" gives "https://host:port".
std::string kr_origin_of(const std::string& site_address);

// The origin of a site address in the form browsers send: scheme and host in lower case, the
// scheme's default port (80 for http and ws, 443 for https and wss) left out, no path. A text
// without "://" is returned unchanged (the "null" origin of local files stays "null").
std::string kr_normalised_origin(const std::string& site_address);
