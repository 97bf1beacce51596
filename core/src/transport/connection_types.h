#pragma once
// The values a connection and its owner exchange: state, failure record and parameters.

#include <cstdint>
#include <string>

#include <boost/system/error_code.hpp>

enum ConnectionState : int {
    DISCONNECTED = 0,
    CONNECTING = 1,
    CONNECTED = 2,
};

// The text printed in log lines; empty for a value outside the enumeration.
const char* connectionStateName(int state);

// The argument of the error event: one failed resolve, connect, write or read.
struct ConnectionError {
    enum Operation : int {
        CONNECT = 0,  // also resolving and the connect-time socket options
        SEND = 1,
        RECEIVE = 2,
    };

    int value = 0;         // the system error code
    std::string message;   // that code's text in its category
    int operation = CONNECT;
    std::string category;  // the category's name, such as "system"
    std::string text;      // category + ", code " + value + ", " + message

    static ConnectionError fromErrorCode(const boost::system::error_code& error, Operation operation);
};

// Parameters are shared between their creator and the connection and never change afterwards.
class AbstractConnectionParameters {
public:
    virtual ~AbstractConnectionParameters() = default;
};

class NetworkConnectionParameters : public AbstractConnectionParameters {
public:
    NetworkConnectionParameters() = default;
    // The host is a host name or a dotted IPv4 address; the port is in host byte order.
    NetworkConnectionParameters(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }

private:
    std::string host_;
    uint16_t port_ = 0;
};

class TcpConnectionParameters : public NetworkConnectionParameters {
public:
    TcpConnectionParameters() = default;
    TcpConnectionParameters(std::string host, uint16_t port, bool no_delay)
        : NetworkConnectionParameters(std::move(host), port), no_delay_(no_delay) {}

    // The TCP_NODELAY value set once the socket is connected.
    bool noDelay() const { return no_delay_; }

private:
    bool no_delay_ = false;
};

class UdpConnectionParameters : public NetworkConnectionParameters {
public:
    using NetworkConnectionParameters::NetworkConnectionParameters;
};
