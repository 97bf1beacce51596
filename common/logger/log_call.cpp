// The log call's side of the process-wide logger. It needs nothing above the byte ring and the
// lock, so the thread messages and the watchdog can log without depending on the reader thread
// and the sinks (logger.cpp), which in turn register with the watchdog.

#include "logger/log_core.h"

namespace kr_log {

LogCore& process_log_core()
{
    // Never destroyed: threads may log until the very end of the process.
    static LogCore* const core = new LogCore;
    return *core;
}

}  // namespace kr_log

void korvane_log_print(int level, const char* /*file*/, const char* function, int /*line*/, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    kr_log::process_log_core().print(level, function, format, args);
    va_end(args);
}
