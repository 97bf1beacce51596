#pragma once
// The libcurl transfers of the updater (the service query and the file downloads) with the
// settings they share: the time-outs, certificate verification and the address rule.
// A Transfer is used by one thread (the update thread).

#include <curl/curl.h>

#include <optional>
#include <string>

struct TransferSettings {
    long connect_timeout_seconds = 20;
    long total_timeout_seconds = 120;  // for a whole answer or file
    long low_speed_time_seconds = 10;  // below 1 byte per second for this long fails
    std::string ca_file;               // extra certificate authorities; empty: the system's
};

// Addresses the updater fetches: https anywhere, plain http only on the loopback (tests).
// Downloaded code must not travel where anyone on the way can replace it.
// Why the address is refused ("it is no valid address", ...), or nothing when it is allowed.
std::optional<std::string> transfer_address_refusal(const std::string& url);

// "Curl error: (<code>) <description>[. Response code: <status>]\n", thrown as UpdateException.
// The handle (may be null) is only read.
[[noreturn]] void throw_curl_error(CURLcode code, CURL* handle);

// One easy handle with the shared settings applied; released by the destructor.
class Transfer {
public:
    // Throws UpdateException when the address is refused, no handle can be made or a setting
    // is refused.
    Transfer(const std::string& url, const TransferSettings& settings);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    template <typename Value>
    void set(CURLoption option, Value value)
    {
        const CURLcode code = curl_easy_setopt(handle_, option, value);
        if (code != CURLE_OK)
            throw_curl_error(code, handle_);
    }

    // Runs the transfer; throws the Curl error text on failure. A write callback that stops the
    // transfer on purpose says why in write_refusal, which is then the failure's text instead
    // of the library's "Failed writing received data".
    void perform(const std::string* write_refusal = nullptr);
    CURL* handle() const { return handle_; }

private:
    CURL* handle_ = nullptr;
};
