#pragma once
// The run-demo launch listener: a plain websocket server on the loopback interface that waits
// for the service's web page to send the launch text. Polled once per step on the player thread,
// never blocking it. At most one exists at a time (the library's protocol table is process-wide).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct lws;
struct lws_context;

class websocket_server {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr uint16_t kDefaultPort = 8001;
    static constexpr std::chrono::seconds kLifetime{60};

    // Throws std::runtime_error("libwebsocket init failed") when the port cannot be opened.
    // allowed_origin: the origin ("scheme://host[:port]") of the only page that may connect;
    // clock: for tests that need the 60 s deadline to pass.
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

    void on_receive(const void* data, size_t length);
    // Whether a connecting page may talk to us: only the service's own site.
    bool accepts_origin(lws* connection) const;

private:
    uint16_t port_;
    lws_context* context_ = nullptr;
    Clock clock_;
    std::chrono::steady_clock::time_point deadline_;
    bool timed_out_ = false;
    bool received_ = false;
    std::string text_;
    std::string allowed_origin_;
};

// The origin of a site address: "https://host:port/path" gives "https://host:port".
std::string kr_origin_of(const std::string& site_address);
