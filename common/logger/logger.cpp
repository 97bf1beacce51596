/*
 * Implements the logger's public functions on one process-wide log core and a thread that drains
 * it. Adding a sink registers it with the core and then makes sure the reader thread runs; from
 * then on that thread wakes periodically and has the core pass stored records to the sinks.
 * Removing the sink registered first shuts this down again. The console and file outputs are
 * ordinary sinks built on the same add and remove calls, so they follow the same life cycle.
 */
#include "logger/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "logger/log_core.h"
#include "thread_monitor/thread_monitor_service.h"

namespace {

constexpr uint32_t kReaderPeriodMilliseconds = 10;

// The "Log reading" thread: hands the stored records to the sinks every 10 ms.
class LogReader : public Thread {
public:
    explicit LogReader(kr_log::LogCore& core) : core_(core) {}
    // Joins while core_ and the execute override still exist; by the time the base destructor
    // runs, the derived part that the thread uses is gone.
    ~LogReader() { join(); }

    void start() { launch(); }
    void stop() { join(); }

private:
    void execute() override
    {
        std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread("Log reading");
        // The flag is tested between passes, so a stop requested during the sleep is still
        // followed by one deliver_pending call before the loop ends.
        while (!is_stop_requested()) {
            monitor->tick();
            sleep_milliseconds(kReaderPeriodMilliseconds);
            core_.deliver_pending(stop_flag());
        }
    }

    kr_log::LogCore& core_;
};

struct Logger {
    kr_log::LogCore& core = kr_log::process_log_core();
    // Declared after core because members are initialised in declaration order and the reader
    // takes the reference.
    LogReader reader{core};
    CriticalSection start_stop_lock;  // serialises starting and stopping the reader
};

// Never destroyed: threads may log until the very end of the process.
Logger& logger()
{
    // The language runs this initialisation once, even when several threads make the first call
    // together.
    static Logger* const instance = new Logger;
    return *instance;
}

void start_logger()
{
    Logger& log = logger();
    CriticalSectionLock lock(log.start_stop_lock);
    // The thread is launched only when start_storing returns true, so adding a second sink to a
    // running logger does not launch another one.
    if (log.core.start_storing())
        log.reader.start();
}

void stop_logger()
{
    Logger& log = logger();
    CriticalSectionLock lock(log.start_stop_lock);
    if (!log.core.is_storing())
        return;
    // Storing ends first, then the reader is joined, and only then are the rings released, so that
    // no delivery pass of the reader overlaps the release.
    log.core.stop_storing();
    log.reader.stop();
    log.core.release_rings();
}

// Console sinks ------------------------------------------------------------------------------

void plain_console_sink(const korvane_log_record* record)
{
    // Smaller numbers are more severe: KR_LOG_ERROR (3) and below go to stderr, KR_LOG_WARNING (4)
    // and above to stdout.
    std::fprintf(record->level > KR_LOG_ERROR ? stdout : stderr, "%s\n", record->line);
}

void colour_console_sink(const korvane_log_record* record)
{
    struct Style {
        FILE* stream;
        const char* colour;
    };
    // A level outside 1 to 7 matches no case and keeps this style.
    Style style{stderr, "[04;34m"};
    switch (record->level) {
    case KR_LOG_FATAL: style = {stderr, "[04;31m"}; break;
    case KR_LOG_CRITICAL: style = {stderr, "[01;35m"}; break;
    case KR_LOG_ERROR: style = {stderr, "[01;31m"}; break;
    case KR_LOG_WARNING: style = {stdout, "[01;33m"}; break;
    case KR_LOG_INFO: style = {stdout, "[01;32m"}; break;
    case KR_LOG_DEBUG: style = {stdout, "[01;37m"}; break;
    case KR_LOG_HI_DEBUG: style = {stdout, "[00;36m"}; break;
    default: break;
    }
    // The styles leave out the escape byte, which the format puts in front of them. The closing
    // sequence restores the default colours after the line.
    std::fprintf(style.stream, "\x1b%s%s\n\x1b[00m", style.colour, record->line);
}

korvane_log_sink g_console_sink = nullptr;  // the console sink chosen when it was added

bool stream_is_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// File sink ----------------------------------------------------------------------------------

struct FileSinkContext {
    std::string path;
    FILE* file;
};

void file_sink(const korvane_log_record* record)
{
    auto* context = static_cast<FileSinkContext*>(record->context);
    std::fprintf(context->file, "%s\n", record->line);
    // Hands the line to the system at once, so it is not lost in the stdio buffer if the process
    // crashes.
    std::fflush(context->file);
}

}  // namespace

int korvane_log_add_sink(int max_level, korvane_log_sink sink, void* context)
{
    // The sink goes in before the start, so the reader's first pass already finds it.
    logger().core.append_sink({max_level, sink, context});
    start_logger();
    return KR_LOG_OK;
}

int korvane_log_remove_sink(korvane_log_sink sink, void** context)
{
    bool was_first = false;
    const int result = logger().core.remove_sink(sink, context, &was_first);
    if (was_first)
        stop_logger();
    return result;
}

int korvane_log_set_forward_sink(int max_level, korvane_log_sink sink, void* context)
{
    logger().core.set_forward_sink({max_level, sink, context});
    return KR_LOG_OK;
}

int korvane_log_start_forwarding()
{
    logger().core.start_forwarding();
    return KR_LOG_OK;
}

int korvane_log_add_console_sink(int max_level)
{
    if (!stream_is_open(STDOUT_FILENO) || !stream_is_open(STDERR_FILENO))
        return KR_LOG_CANNOT_OPEN;
    const char* term = std::getenv("TERM");
    // A TERM such as "xterm-256color" selects the coloured sink. The choice is kept because sinks
    // are removed by function pointer, and removal has to name the same one.
    g_console_sink = term && std::strstr(term, "color") ? colour_console_sink : plain_console_sink;
    return korvane_log_add_sink(max_level, g_console_sink, nullptr);
}

int korvane_log_remove_console_sink()
{
    return korvane_log_remove_sink(g_console_sink, nullptr);
}

int korvane_log_add_file_sink(int max_level, const char* path)
{
    FILE* file = std::fopen(path, "w");
    if (!file)
        return KR_LOG_CANNOT_OPEN;
    // The context owns the open file from here until korvane_log_remove_file_sink takes it back.
    return korvane_log_add_sink(max_level, file_sink, new FileSinkContext{path, file});
}

int korvane_log_remove_file_sink()
{
    void* context = nullptr;
    const int result = korvane_log_remove_sink(file_sink, &context);
    // A context that stays null means there is nothing to close. Otherwise the file is closed
    // first, and the unique_ptr then frees the context.
    if (context) {
        std::unique_ptr<FileSinkContext> file(static_cast<FileSinkContext*>(context));
        std::fclose(file->file);
    }
    return result;
}
