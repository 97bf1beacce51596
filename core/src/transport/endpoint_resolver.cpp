/*
 * Starts an asynchronous IPv4 lookup and hands its result to the completion as bare addresses,
 * without ports.
 */
#include "transport/endpoint_resolver.h"

#include <utility>

void SystemEndpointResolver::AsyncResolve(const std::string& host, Completion completion)
{
    using boost::asio::ip::tcp;
    resolver_.async_resolve(
        tcp::v4(), host, "", tcp::resolver::address_configured,
        [completion = std::move(completion)](const boost::system::error_code& error,
                                              const tcp::resolver::results_type& results) {
            Addresses addresses;
            for (const auto& entry : results)
                addresses.push_back(entry.endpoint().address());
            // The completion runs on errors too, then with an empty list.
            completion(error, addresses);
        });
}
