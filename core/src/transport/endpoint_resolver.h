#pragma once
// Looks up the IPv4 addresses of a host for a connection. A seam so that tests can hand a
// connection a fixed address list without DNS.

#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

class EndpointResolver {
public:
    using Addresses = std::vector<boost::asio::ip::address>;
    // Runs on a worker thread of the resolver's io context, exactly once per AsyncResolve;
    // with boost::asio::error::operation_aborted after Cancel.
    using Completion = std::function<void(const boost::system::error_code&, const Addresses&)>;

    virtual ~EndpointResolver() = default;

    // Called under the owning connection's lock; returns at once.
    virtual void AsyncResolve(const std::string& host, Completion completion) = 0;
    virtual void Cancel() = 0;
};

// The system resolver: IPv4 only, no service, only address families configured on the machine.
class SystemEndpointResolver final : public EndpointResolver {
public:
    explicit SystemEndpointResolver(boost::asio::io_context& io_context) : resolver_(io_context) {}

    void AsyncResolve(const std::string& host, Completion completion) override;
    void Cancel() override { resolver_.cancel(); }

private:
    boost::asio::ip::tcp::resolver resolver_;
};
