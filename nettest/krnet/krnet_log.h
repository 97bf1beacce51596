#pragma once
// The library's log routing: every record goes through the process-wide level and callback
// that krnet_set_log_level and krnet_set_log_callback set. Any thread.

#include "krnet/krnet.h"

namespace krnet {

// Level numbers as the program's logger has them.
enum LogLevel { LEVEL_FATAL = 1, LEVEL_CRITICAL = 2, LEVEL_ERROR = 3, LEVEL_WARNING = 4, LEVEL_INFO = 5, LEVEL_DEBUG = 6, LEVEL_HI_DEBUG = 7 };

void log_print(int level, const char* file, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace krnet

#define KRNET_LOG(level, format, ...) \
    ::krnet::log_print((level), __FILE__, __func__, __LINE__, format, ##__VA_ARGS__)
