#pragma once
// krnet, the client's network test library: the bandwidth tests (TCP and UDP) and the echo
// ("ping") tests that the client runs against the service's test servers, and the routing of
// the library's log lines into the program's log.
//
// Threading: every test runs synchronously on the calling thread (the version 1 echo test adds
// a receive thread of its own, joined before it returns); several tests may run at once on
// different threads. The log level and callback are process-wide; any thread may set them and
// the last change wins for every test running at that moment.
//
// Abort flag: a byte owned by the caller (null: the test uses a cleared byte of its own). The
// library only reads it; once it is non-zero a test returns after its current wait or step
// (within 10 ms of a receive wait, within 1 s of a connect wait).

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "krnet/kr_time.h"

using krnet_abort_flag = std::atomic<uint8_t>;

// Results of the bandwidth tests.
enum { KRNET_OK = 0, KRNET_FAILED = -1, KRNET_ABORTED = -2 };

// Download bandwidth over TCP for `seconds` seconds; bandwidth in kbit/s (1 kbit = 1024 bits).
int krnet_run_test_tcp_client(const char* host, uint16_t port, uint32_t seconds, uint32_t connect_timeout_seconds,
                              double* bandwidth, const krnet_abort_flag* abort);

// Download over UDP at `rate` kbit/s with 1310-byte payloads: the packets the server sent, the
// packets lost on the way and the packets that arrived out of order.
int krnet_run_test_udp_client(const char* host, uint16_t port, uint32_t seconds, uint32_t connect_timeout_seconds,
                              double rate, uint32_t* packets, uint32_t* errors, uint32_t* out_of_order,
                              const krnet_abort_flag* abort);

// One server of a version 1 echo test; an array owned by the caller.
struct krnet_echo_server {
    char host[256];          // NUL-terminated; the caller copies at most 255 characters
    int64_t server_id;       // the service's id, carried unchanged
    uint16_t port;           // UDP port of the echo server
    uint16_t sent;           // pings sent
    uint16_t received;       // echoes received
    uint16_t lost;           // sent - received, never below 0
    uint64_t ping_sum;       // microseconds
    uint32_t average;        // microseconds; all bits set when nothing came back
    uint8_t tested;          // 1 when at least one ping was sent
    uint8_t start_answered;  // the server answered the start packet
    uint8_t completion_answered;
    uint8_t spare;
};

constexpr uint32_t KRNET_ECHO_NO_AVERAGE = 0xFFFFFFFFu;

// Version 1: ten pings to every server over one UDP socket. 0 once it ran (also after failed
// sends or an abort); a negative code when it could not start or could not resolve a server.
int krnet_run_test_echo_client(krnet_echo_server* servers, int count, const krnet_abort_flag* abort);
// Logs the version 1 results at level 5; origin may be null. Returns 0.
int krnet_test_echo_print_result(const krnet_echo_server* servers, int count, const char* origin);

// Version 2 settings, from the manager's zone list (milliseconds converted to kr_time).
struct krnet_v2_echo_settings {
    kr_time connect_timeout;
    uint16_t ping_count;  // at least 2
    kr_time hello_wait;
    kr_time sleep_after_failed_ping;
    kr_time client_ping_wait;  // told to the server
    kr_time server_ping_wait;  // the wait for each echo; doubled for the first and the last ping
    kr_time client_bye_wait;   // told to the server
    kr_time server_bye_wait;
};

struct krnet_v2_echo_result {
    uint8_t server_statistics;  // 1 when the server's bye answer arrived
    uint8_t first_echo_received;
    uint16_t pings_sent;
    uint16_t pings_received_by_server;
    uint16_t echoes_received_by_client;
    // Microseconds.
    double ping_first;
    double ping_min;
    double ping_max;
    double ping_average;
    double ping_jitter;
    double ping_median;
};

// Version 2 result codes (0 success).
enum krnet_v2_code {
    KRNET_V2_OK = 0,
    KRNET_V2_NO_SETTINGS = 1,
    KRNET_V2_NO_RESULT = 2,
    KRNET_V2_TOO_FEW_PINGS = 3,
    KRNET_V2_CREATE_NETWORK = 4,
    KRNET_V2_CONNECT = 5,
    KRNET_V2_SEND_HELLO = 6,
    KRNET_V2_RECEIVE_HELLO = 7,
    KRNET_V2_CREATE_DATA_NETWORK = 8,
    KRNET_V2_BIND_DATA_NETWORK = 9,
    KRNET_V2_SET_DATA_ADDRESS = 10,
    KRNET_V2_SEND_BYE = 11,     // the client-side statistics are filled
    KRNET_V2_RECEIVE_BYE = 12,  // the client-side statistics are filled
};

// Version 2 against one server: a TCP hello on the info port, numbered UDP pings, a TCP bye.
int krnet_v2_run_test_echo_client(const char* host, uint16_t info_port, const krnet_v2_echo_settings* settings,
                                  krnet_v2_echo_result* result, const krnet_abort_flag* abort);
// Logs the version 2 statistics at level 5. Returns 0.
int krnet_v2_print_test_echo_client_result(const krnet_v2_echo_result* result);

// Receives every record that passes the level: level (1 fatal .. 7 high debug), source file,
// function, line, printf format and its arguments. Called on the test's threads.
typedef void (*krnet_log_callback)(int level, const char* file, const char* function, int line, const char* format,
                                   va_list args);

// Records above this level are dropped; initially 5.
void krnet_set_log_level(int level);
// Null discards every record; initially the library's standard-output printer.
void krnet_set_log_callback(krnet_log_callback callback);
