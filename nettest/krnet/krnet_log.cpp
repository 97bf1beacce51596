/*
 * Filters log records by a process-wide level and hands those that pass to a process-wide
 * callback, on the thread that logged them. Both settings are atomics, so they may change while
 * other threads log.
 */
#include "krnet/krnet_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

// The standard-output printer a process gets until it installs its own callback.
__attribute__((format(printf, 5, 0))) void print_to_stdout(int /*level*/, const char* /*file*/, const char* function,
                                                           int line, const char* format, va_list args)
{
    char text[2048];
    // Longer text is cut to 2047 characters; a formatting error prints an empty message.
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    std::printf("[%06lx] %s(%d): %s\n", static_cast<long>(::syscall(SYS_gettid)), function, line, text);
}

std::atomic<int> g_level{krnet::LEVEL_INFO};
std::atomic<krnet_log_callback> g_callback{&print_to_stdout};

}  // namespace

void krnet_set_log_level(int level) { g_level.store(level); }

void krnet_set_log_callback(krnet_log_callback callback) { g_callback.store(callback); }

namespace krnet {

void log_print(int level, const char* file, const char* function, int line, const char* format, ...)
{
    if (level > g_level.load())
        return;
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces it in between.
    const krnet_log_callback callback = g_callback.load();
    if (!callback)
        return;
    va_list args;
    va_start(args, format);
    callback(level, file, function, line, format, args);
    va_end(args);
}

}  // namespace krnet
