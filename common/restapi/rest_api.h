#pragma once
// The client's small HTTP(S) client: one libcurl easy handle, a base URL and a fixed 1 MiB
// response buffer; one blocking GET or POST at a time on the caller's thread. Not shared between
// threads: every user thread owns its instances, except the abort flag, which its owner may set
// from any thread. TLS peer and host verification are always on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef void CURL;
typedef void CURLM;

class RestAPI {
public:
    struct QueryParameter {
        std::string name;
        std::string value;
        uint8_t escape;  // percent-encode the value
    };

    // Whole-request limits; the users keep the defaults, tests shorten them.
    struct Timeouts {
        long connect_ms = 5000;
        long transfer_ms = 10000;
    };

    static constexpr size_t kBufferCapacity = 1048576;
    static constexpr int kTimedOut = 28;  // libcurl's operation-timed-out result
    static constexpr int kAborted = 42;   // libcurl's aborted-by-callback result
    // How long a request waits for its sockets at a time before it looks at the abort flag.
    static constexpr long kAbortCheckMs = 10;

    explicit RestAPI(const std::string& base_url) : RestAPI(base_url, Timeouts{}) {}
    RestAPI(const std::string& base_url, Timeouts timeouts);
    ~RestAPI();
    RestAPI(const RestAPI&) = delete;
    RestAPI& operator=(const RestAPI&) = delete;

    void Cleanup();

    // Once the flag is set (by any thread), a request in progress ends within about
    // kAbortCheckMs and every later one fails at once, with kAborted: a thread that stops never
    // waits for the service. The flag outlives this object.
    void abortWhen(const std::atomic<bool>& abort) { abort_ = &abort; }

    // "name=value" pairs joined by "&"; the length written, or -1 (a zero-terminated prefix
    // left in out) when the text does not fit the capacity.
    int build_query(char* out, size_t capacity, const std::vector<QueryParameter>& parameters) const;
    // Base URL + path (may be null) + "?" and the query when there are parameters.
    int build_url(char* out, size_t capacity, const char* path, const std::vector<QueryParameter>& parameters) const;

    // True only for a completed transfer with status 200 whose whole body was kept. headers is a
    // null-terminated list of header lines, or null.
    bool requestGET(const char* url, const char* const* headers);
    // payload: zero-terminated; null sends an empty body.
    bool requestPOST(const char* url, const char* payload, const char* const* headers);

    // The body of the last request, zero-terminated; valid until the next request.
    const char* response() const { return buffer_.data(); }
    size_t response_size() const { return used_; }
    int last_result() const { return last_result_; }
    int http_status() const { return http_status_; }

private:
    int perform(const char* url);
    // Runs the prepared transfer to its end or its abort; libcurl's result.
    int transfer();
    static size_t write_callback(char* data, size_t size, size_t count, void* self);
    static int progress_callback(void* self, int64_t, int64_t, int64_t, int64_t);

    std::string base_url_;
    CURL* handle_ = nullptr;
    CURLM* multi_ = nullptr;  // runs the transfers, so that the abort flag is looked at often
    const std::atomic<bool>* abort_ = nullptr;
    int last_result_ = 0;
    int http_status_ = 404;
    std::vector<char> buffer_;
    size_t used_ = 0;
    int consecutive_timeouts_ = 0;
};

// Process start-up, before other threads exist: libcurl's global state. Constructing a RestAPI
// also does it once.
void kr_rest_global_init();
