/*
 * Checks an address, builds one libcurl handle for it and runs the transfer, turning each failure
 * into an UpdateException. The constructor refuses a bad address before a handle exists, then
 * applies the shared settings. Callers add their own options through set() and then call
 * perform(), which reports through throw_curl_error() unless a write callback has left its own
 * reason.
 */
#include "Updater/transfer.h"

#include <cstring>
#include <memory>

#include "Updater/update_exception.h"

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

CurlText url_part(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    // A part the address lacks is an error code here and becomes null, so callers test the
    // pointer.
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return nullptr;
    return CurlText(text);
}

bool is_loopback_host(const char* host)
{
    return std::strcmp(host, "127.0.0.1") == 0 || std::strcmp(host, "localhost") == 0 ||
           std::strcmp(host, "[::1]") == 0;
}

}  // namespace

std::optional<std::string> transfer_address_refusal(const std::string& address)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return std::string("it is no valid address");
    const CurlText scheme = url_part(url.get(), CURLUPART_SCHEME);
    const bool https = scheme && std::strcmp(scheme.get(), "https") == 0;
    const bool http = scheme && std::strcmp(scheme.get(), "http") == 0;
    if (!https && !http)
        return std::string("only https is allowed");
    const CurlText host = url_part(url.get(), CURLUPART_HOST);
    if (!host)
        return std::string("it names no host");
    if (http && !is_loopback_host(host.get()))
        return std::string("only https is allowed");
    return std::nullopt;
}

void throw_curl_error(CURLcode code, CURL* handle)
{
    std::string text = "Curl error: (" + std::to_string(static_cast<int>(code)) + ") " + curl_easy_strerror(code);
    // Stays 0 when no response arrived, so a failed connection ends in "Response code: 0".
    long status = 0;
    if (handle && curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        text += ". Response code: " + std::to_string(status);
    text += "\n";
    throw UpdateException(text);
}

Transfer::Transfer(const std::string& url, const TransferSettings& settings)
{
    if (const std::optional<std::string> refusal = transfer_address_refusal(url))
        throw UpdateException("Address refused, " + *refusal + ": " + url);
    handle_ = curl_easy_init();
    if (!handle_)
        throw_curl_error(CURLE_FAILED_INIT, nullptr);
    try {
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings.ca_file.empty())
            set(CURLOPT_CAINFO, settings.ca_file.c_str());
        set(CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_seconds);
        set(CURLOPT_TIMEOUT, settings.total_timeout_seconds);
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, settings.low_speed_time_seconds);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the handle is released
        // here.
        curl_easy_cleanup(handle_);
        throw;
    }
}

Transfer::~Transfer()
{
    curl_easy_cleanup(handle_);
}

void Transfer::perform(const std::string* write_refusal)
{
    // Data libcurl does not copy, such as the CURLOPT_POSTFIELDS body, must live until this
    // returns.
    const CURLcode code = curl_easy_perform(handle_);
    // The callback fills the text during the transfer, hence a pointer read only now.
    if (code == CURLE_WRITE_ERROR && write_refusal && !write_refusal->empty())
        throw UpdateException(*write_refusal);
    if (code != CURLE_OK)
        throw_curl_error(code, handle_);
}
