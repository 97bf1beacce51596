/*
 * Builds URLs and runs blocking HTTP requests through libcurl, keeping the response in a fixed
 * buffer. A GET or POST sets its method and headers on a reused easy handle, then hands over to a
 * common step that clears the previous outcome, sets the shared options and drives the transfer in
 * a polling loop. During that loop libcurl calls back into the object to store body data and to
 * ask whether to abort. The outcome stays in members until the next request, and repeated
 * time-outs make the object stop contacting the server.
 */
#include "restapi/rest_api.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "environment_system/environment_system.h"
#include "logger/logger.h"

namespace {

// The URL as it may be logged: the query carries tokens and signatures.
std::string without_query(const char* url)
{
    const char* query = std::strchr(url, '?');
    return query ? std::string(url, query) : std::string(url);
}

// Owns a libcurl header list built from a null-terminated array. libcurl keeps just the pointer it
// is given, so the object has to outlive the transfer. A null or empty array gives a null list,
// which adds no headers.
class HeaderList {
public:
    explicit HeaderList(const char* const* lines)
    {
        for (; lines && *lines; ++lines)
            list_ = curl_slist_append(list_, *lines);
    }
    ~HeaderList() { curl_slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// Appends text to out at length; false (out zero-terminated at the capacity) when it does not fit.
bool append(char* out, size_t capacity, size_t& length, const std::string& text)
{
    if (capacity == 0)
        return false;
    // length never exceeds capacity - 1, so this cannot wrap. With capacity 8 and length 5 the
    // room is 2: "abc" is cut to "ab", the zero goes to out[7], and the result is false.
    const size_t room = capacity - 1 - length;
    const size_t take = text.size() < room ? text.size() : room;
    std::memcpy(out + length, text.data(), take);
    length += take;
    out[length] = '\0';
    return take == text.size();
}

}  // namespace

void kr_rest_global_init()
{
    static std::once_flag once;
    // Further calls do nothing, and threads that arrive during the first one wait until it has
    // finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Sets the options that stay the same for the object's whole life; the handle keeps them from one
// request to the next. It is given this as callback data, which is one reason the object cannot be
// copied.
RestAPI::RestAPI(const std::string& base_url, Timeouts timeouts) : base_url_(base_url), buffer_(kBufferCapacity, '\0')
{
    kr_rest_global_init();
    handle_ = curl_easy_init();
    multi_ = curl_multi_init();
    // Both handles or neither: after a failure here the object still exists, but its requests fail
    // in perform without touching the network.
    if (!handle_ || !multi_) {
        Cleanup();
        return;
    }
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &RestAPI::write_callback);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &RestAPI::progress_callback);
    // libcurl calls the progress callback only when this option is 0; without it the abort flag
    // would have no effect.
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connect_ms);
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, timeouts.transfer_ms);
    // Requests run on worker threads: no signals for time-outs.
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    const std::string ca_file = environment_system::get_string(KR_ENV_NETWORK_CA_FILE);
    // Without a configured file libcurl keeps its default certificate store. It copies the string,
    // so the local may go out of scope.
    if (!ca_file.empty())
        curl_easy_setopt(handle_, CURLOPT_CAINFO, ca_file.c_str());
    KR_LOG(KR_LOG_DEBUG, "REST API: HTTP client initialized [api: %s]", base_url_.c_str());
}

RestAPI::~RestAPI()
{
    Cleanup();
}

// May be called more than once, since the handles are nulled as they are freed. Requests made
// afterwards fail in the same way as after a failed construction.
void RestAPI::Cleanup()
{
    if (multi_) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
    if (!handle_)
        return;
    KR_LOG(KR_LOG_DEBUG, "GA: uninitalization.");
    curl_easy_cleanup(handle_);
    handle_ = nullptr;
}

// Only values can be escaped, names are written as given: the name "q" with the value "a b" and
// escape set becomes "q=a%20b". Stops at the first pair that does not fit.
int RestAPI::build_query(char* out, size_t capacity, const std::vector<QueryParameter>& parameters) const
{
    size_t length = 0;
    if (capacity)
        out[0] = '\0';
    for (size_t i = 0; i < parameters.size(); ++i) {
        const QueryParameter& parameter = parameters[i];
        std::string value = parameter.value;
        if (parameter.escape) {
            char* escaped = curl_easy_escape(nullptr, parameter.value.data(), static_cast<int>(parameter.value.size()));
            if (!escaped)
                return -1;
            // The escaped text belongs to libcurl, so it is copied and then released with
            // curl_free rather than free.
            value = escaped;
            curl_free(escaped);
        }
        if (!append(out, capacity, length, (i ? "&" : "") + parameter.name + "=" + value))
            return -1;
    }
    return static_cast<int>(length);
}

int RestAPI::build_url(char* out, size_t capacity, const char* path, const std::vector<QueryParameter>& parameters) const
{
    size_t length = 0;
    if (capacity)
        out[0] = '\0';
    // The two parts are joined as they are: no slash is added or removed between them.
    if (!append(out, capacity, length, base_url_) || !append(out, capacity, length, path ? path : ""))
        return -1;
    if (parameters.empty())
        return static_cast<int>(length);
    if (!append(out, capacity, length, "?"))
        return -1;
    // The query starts on the zero that ended the text so far. At least one byte is left here,
    // because append keeps length below capacity. With 26 characters written and a query of 7, the
    // result is 33.
    const int query = build_query(out + length, capacity - length, parameters);
    if (query < 0)
        return -1;
    return static_cast<int>(length) + query;
}

bool RestAPI::requestGET(const char* url, const char* const* headers)
{
    const std::string logged_url = without_query(url);
    KR_LOG(KR_LOG_DEBUG, "REST API: GET [%s]", logged_url.c_str());
    HeaderList header_list(headers);
    if (handle_) {
        // Puts the handle back to GET, since an earlier POST on it would otherwise still set the
        // method.
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, header_list.get());
    }
    perform(url);
    // Detaches the list before header_list frees it on return, so the handle is not left with a
    // dangling pointer.
    if (handle_)
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
    KR_LOG(KR_LOG_DEBUG, "REST API: GET status [%i, %i]", last_result_, http_status_);
    // Other success codes, such as 204, also count as failure here; callers can tell them apart
    // through http_status().
    return last_result_ == CURLE_OK && http_status_ == 200;
}

bool RestAPI::requestPOST(const char* url, const char* payload, const char* const* headers)
{
    const std::string logged_url = without_query(url);
    const char* body = payload ? payload : "";
    // Logs just the size of the payload, not its content.
    KR_LOG(KR_LOG_HI_DEBUG, "REST API: POST [%s] payload of %zu bytes", logged_url.c_str(), std::strlen(body));
    HeaderList header_list(headers);
    if (handle_) {
        curl_easy_setopt(handle_, CURLOPT_POST, 1L);
        // libcurl does not copy this body, so the caller's payload must stay valid until perform
        // returns.
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(body)));
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, header_list.get());
    }
    perform(url);
    if (handle_)
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
    KR_LOG(KR_LOG_DEBUG, "REST API: POST [%s] status [%i, %i]", logged_url.c_str(), last_result_, http_status_);
    return last_result_ == CURLE_OK && http_status_ == 200;
}

// The common part of GET and POST; the method, body and headers must already be set on the handle.
// Its result is also left in last_result_, which is what both callers read.
int RestAPI::perform(const char* url)
{
    // The previous outcome is wiped first, so a failed request cannot show an older body. The
    // status stays 404 unless a response code is read, which makes last_result_ the way to tell a
    // failed transfer from a real 404.
    used_ = 0;
    std::fill(buffer_.begin(), buffer_.end(), '\0');
    http_status_ = 404;
    if (!handle_) {
        last_result_ = CURLE_BAD_FUNCTION_ARGUMENT;
        return last_result_;
    }
    const std::string referer = environment_system::get_string(KR_ENV_SERVICE_SITE_URL);
    curl_easy_setopt(handle_, CURLOPT_URL, url);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, "User-Agent: Korvane Client Application");
    curl_easy_setopt(handle_, CURLOPT_REFERER, referer.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));

    // Two time-outs in a row: this object gives up on the server for good.
    last_result_ = consecutive_timeouts_ >= 2 ? kTimedOut : transfer();
    // Once the count has reached 2, transfer is no longer called and the result is kTimedOut
    // straight away, so the count cannot fall again. Other errors leave it as it is: a time-out, a
    // refused connection and another time-out also reach 2.
    if (last_result_ != CURLE_OK) {
        if (last_result_ == kTimedOut)
            ++consecutive_timeouts_;
        return last_result_;
    }
    long status = 404;
    last_result_ = curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (last_result_ == CURLE_OK)
        http_status_ = static_cast<int>(status);
    // A completed transfer clears the count whatever its HTTP status; a 500 still shows that the
    // server answers.
    consecutive_timeouts_ = 0;
    return last_result_;
}

static_assert(RestAPI::kAborted == CURLE_ABORTED_BY_CALLBACK, "the callers tell a stop by this result");

// Adds the easy handle to the multi handle for one transfer and takes it out again at the end.
int RestAPI::transfer()
{
    // curl_easy_perform would consult the progress callback only about once a second while the
    // service stays silent; this loop wakes every kAbortCheckMs.
    if (curl_multi_add_handle(multi_, handle_) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // Stays in place when the loop ends on a multi error, so an unfinished transfer is not
    // reported as a success.
    int result = CURLE_FAILED_INIT;
    int running = 1;
    while (curl_multi_perform(multi_, &running) == CURLM_OK) {
        if (!running) {
            int queued = 0;
            // There is one transfer on the multi handle, so the finished message is its own. The
            // result is copied before the handle is removed, because removal invalidates the
            // message.
            if (const CURLMsg* message = curl_multi_info_read(multi_, &queued); message && message->msg == CURLMSG_DONE)
                result = message->data.result;
            break;
        }
        // Returns early when a socket is ready, otherwise after kAbortCheckMs. The next
        // curl_multi_perform then gives libcurl the chance to call progress_callback.
        if (curl_multi_poll(multi_, nullptr, 0, kAbortCheckMs, nullptr) != CURLM_OK)
            break;
    }
    // Needed on each way out of the loop: a handle that is still attached could not be added again
    // for the next request.
    curl_multi_remove_handle(multi_, handle_);
    return result;
}

// A non-zero return makes libcurl end the transfer with kAborted. Without a flag from abortWhen,
// the transfer is never stopped from here.
int RestAPI::progress_callback(void* self, int64_t, int64_t, int64_t, int64_t)
{
    const std::atomic<bool>* abort = static_cast<RestAPI*>(self)->abort_;
    return abort && abort->load() ? 1 : 0;
}

// May run many times for one body, each call adding after the bytes already stored. Returning
// anything but the chunk's size tells libcurl to fail. With 1048000 bytes stored, a chunk of 575
// still fits and one of 576 is refused.
size_t RestAPI::write_callback(char* data, size_t size, size_t count, void* self_pointer)
{
    auto* self = static_cast<RestAPI*>(self_pointer);
    const size_t chunk = size * count;
    // The buffer keeps one byte for the terminating zero. A body that does not fit fails the
    // transfer (libcurl reports a write error): a cut body must never pass for a whole one.
    if (self->used_ + chunk >= kBufferCapacity)
        return 0;
    // No terminator is written here: perform filled the whole buffer with zeros, and the last byte
    // is never overwritten.
    std::memcpy(self->buffer_.data() + self->used_, data, chunk);
    self->used_ += chunk;
    return chunk;
}
