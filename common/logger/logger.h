#pragma once
// The process-wide logger. Any thread may log at any time through KR_LOG; a log call never
// blocks on output and never allocates. Records reach the sinks on the "Log reading" thread,
// which the first sink starts.

#include <cstdint>

#include "logger/function_name.h"

enum korvane_log_level {
    KR_LOG_FATAL = 1,
    KR_LOG_CRITICAL = 2,
    KR_LOG_ERROR = 3,
    KR_LOG_WARNING = 4,
    KR_LOG_INFO = 5,
    KR_LOG_DEBUG = 6,
    KR_LOG_HI_DEBUG = 7,
};

// What a sink receives. The line is valid only during the call.
struct korvane_log_record {
    int32_t level;
    const char* line;
    void* context;
};

// Called on the "Log reading" thread with the logger's lock held: a sink returns quickly and
// never adds or removes sinks. Lines it logs itself are dropped, so it cannot feed itself.
typedef void (*korvane_log_sink)(const korvane_log_record* record);

// Results of the sink functions.
enum { KR_LOG_OK = 0, KR_LOG_NO_SINKS = 11, KR_LOG_CANNOT_OPEN = 12 };

void korvane_log_print(int level, const char* file, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Logs under the name of the enclosing function, "Class::method" (see function_name.h).
#define KR_LOG(level, format, ...)                                                                    \
    do {                                                                                              \
        static constexpr auto kr_log_function_name = ::kr_log::function_name(__PRETTY_FUNCTION__);   \
        korvane_log_print((level), __FILE__, kr_log_function_name.text, __LINE__, format, ##__VA_ARGS__); \
    } while (false)

// Logs under the given function name: for a helper whose lines belong to the operation that
// calls it.
#define KR_LOG_AS(level, function, format, ...) \
    korvane_log_print((level), __FILE__, (function), __LINE__, format, ##__VA_ARGS__)

// Appends a sink and starts the logger when it is not running.
int korvane_log_add_sink(int max_level, korvane_log_sink sink, void* context);
// Removes the first registration of the sink (its context goes to *context when given).
// Removing the sink registered first stops the logger.
int korvane_log_remove_sink(korvane_log_sink sink, void** context);

// The forward sink first receives the backlog of records kept since the logger started, then
// joins the ordinary sinks.
int korvane_log_set_forward_sink(int max_level, korvane_log_sink sink, void* context);
int korvane_log_start_forwarding();

int korvane_log_add_console_sink(int max_level);
int korvane_log_remove_console_sink();
// Truncates and writes the file; one line per record, flushed per line.
int korvane_log_add_file_sink(int max_level, const char* path);
int korvane_log_remove_file_sink();
