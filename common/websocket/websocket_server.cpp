#include "websocket/websocket_server.h"

#include <libwebsockets.h>

#include <cctype>
#include <stdexcept>

#include "logger/logger.h"

namespace {

// The Origin header of the connecting page; empty when it sent none.
std::string origin_of(lws* connection)
{
    char origin[256] = {};
    const int length = lws_hdr_copy(connection, origin, sizeof origin, WSI_TOKEN_ORIGIN);
    return length > 0 ? std::string(origin, static_cast<size_t>(length)) : std::string();
}

std::string lower_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int callback_main(lws* connection, lws_callback_reasons reason, void* /*user*/, void* data, size_t length)
{
    switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
        // The received text becomes the client's launch command line: only the service's own
        // page may send it. Any other page in the local browser is turned away.
        const lws_protocols* protocol = lws_get_protocol(connection);
        auto* server = protocol ? static_cast<websocket_server*>(protocol->user) : nullptr;
        const std::string origin = origin_of(connection);
        if (!server || !server->accepts_origin(origin)) {
            // Names the origin so that a wrong site setting shows at once, not as a silent wait.
            KR_LOG(KR_LOG_WARNING, "websocket server, connection from a foreign origin refused: \"%s\"",
                   origin.c_str());
            return 1;
        }
        return 0;
    }
    case LWS_CALLBACK_ESTABLISHED:
        KR_LOG(KR_LOG_DEBUG, "websocket server, new client connected");
        break;
    case LWS_CALLBACK_CLOSED: {
        KR_LOG(KR_LOG_DEBUG, "websocket server, client disconnected");
        const lws_protocols* protocol = lws_get_protocol(connection);
        if (protocol && protocol->user)
            static_cast<websocket_server*>(protocol->user)->on_closed(connection);
        break;
    }
    case LWS_CALLBACK_RECEIVE: {
        const lws_protocols* protocol = lws_get_protocol(connection);
        if (!protocol) {
            KR_LOG(KR_LOG_DEBUG, "websocket server, lws_protocols is nullptr");
            break;
        }
        if (!protocol->user) {
            KR_LOG(KR_LOG_DEBUG, "websocket server, lws_protocols user data is nullptr");
            break;
        }
        static_cast<websocket_server*>(protocol->user)
            ->on_receive_piece(connection, data, length, lws_is_final_fragment(connection) != 0);
        break;
    }
    default:
        break;
    }
    return 0;
}

// The library keeps a pointer to the table for the context's life.
lws_protocols g_protocols[] = {
    {"/", callback_main, 56, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

std::string kr_origin_of(const std::string& site_address)
{
    const size_t scheme = site_address.find("://");
    if (scheme == std::string::npos)
        return site_address;
    const size_t path = site_address.find('/', scheme + 3);
    return path == std::string::npos ? site_address : site_address.substr(0, path);
}

std::string kr_normalised_origin(const std::string& site_address)
{
    const std::string origin = kr_origin_of(site_address);
    const size_t separator = origin.find("://");
    if (separator == std::string::npos)
        return origin;
    const std::string scheme = lower_case(origin.substr(0, separator));
    std::string host = lower_case(origin.substr(separator + 3));
    // The port follows the last ":" that is not inside an IPv6 address in brackets.
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && (host.find(']') == std::string::npos || colon > host.rfind(']'))) {
        const std::string port = host.substr(colon + 1);
        const bool default_port = ((scheme == "http" || scheme == "ws") && port == "80") ||
                                  ((scheme == "https" || scheme == "wss") && port == "443");
        if (default_port || port.empty())
            host.erase(colon);
    }
    return scheme + "://" + host;
}

websocket_server::websocket_server(uint16_t port, std::string allowed_origin, Clock clock)
    : port_(port), clock_(std::move(clock)), allowed_origin_(kr_normalised_origin(allowed_origin))
{
    lws_set_log_level(0, nullptr);
    g_protocols[0].user = this;
    lws_context_creation_info info{};
    info.port = port_;
    info.iface = "127.0.0.1";  // the local browser only
    info.protocols = g_protocols;
    info.gid = -1;
    info.uid = -1;
    context_ = lws_create_context(&info);
    if (!context_) {
        g_protocols[0].user = nullptr;
        throw std::runtime_error("libwebsocket init failed");
    }
    if (lws_vhost* vhost = lws_get_vhost_by_name(context_, "default"))
        port_ = static_cast<uint16_t>(lws_get_vhost_listen_port(vhost));
    deadline_ = clock_() + kLifetime;
}

websocket_server::~websocket_server()
{
    text_.clear();
    lws_context_destroy(context_);
    g_protocols[0].user = nullptr;
}

void websocket_server::poll()
{
    if (clock_() >= deadline_) {
        timed_out_ = true;
        return;
    }
    if (received_)
        return;
    // lws_service ignores its time-out and may sleep until its next timer: waking the loop first
    // makes it return after handling whatever is ready, so the step loop never waits here.
    lws_cancel_service(context_);
    if (lws_service(context_, 0) < 0)
        throw std::runtime_error("Error polling for socket activity");
}

void websocket_server::on_receive(const void* data, size_t length)
{
    if (!data || length == 0) {
        KR_LOG(KR_LOG_ERROR, "receive null data");
        return;
    }
    text_.assign(static_cast<const char*>(data), length);
    received_ = true;
    // Never the text: it carries tokens and passwords.
    KR_LOG(KR_LOG_DEBUG, "websocket server, received a text of %zu bytes from the client", length);
}

void websocket_server::on_receive_piece(lws* connection, const void* data, size_t length, bool last)
{
    PendingMessage& message = pending_[connection];
    if (!message.too_long && data && length > 0) {
        if (message.text.size() + length <= kMaxMessageLength) {
            message.text.append(static_cast<const char*>(data), length);
        } else {
            message.too_long = true;
            message.text.clear();
            KR_LOG(KR_LOG_ERROR, "websocket server, a message longer than %zu bytes is refused", kMaxMessageLength);
        }
    }
    if (!last)
        return;
    const PendingMessage whole = std::move(message);
    pending_.erase(connection);
    if (!whole.too_long)
        on_receive(whole.text.data(), whole.text.size());
}

void websocket_server::on_closed(lws* connection)
{
    pending_.erase(connection);
}

bool websocket_server::accepts_origin(const std::string& origin) const
{
    return !origin.empty() && !allowed_origin_.empty() && kr_normalised_origin(origin) == allowed_origin_;
}
