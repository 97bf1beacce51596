#include "logger/log_core.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kr_log {

namespace {

// Set while this thread delivers records to sinks: anything a sink logs is dropped, so a sink
// whose output path logs can neither deadlock on the logger's lock nor feed itself for ever.
thread_local bool t_delivering = false;

struct DeliveringScope {
    DeliveringScope() { t_delivering = true; }
    ~DeliveringScope() { t_delivering = false; }
};

// localtime_r takes a global lock and walks the time-zone tables; one conversion per second
// and thread is enough.
const tm& local_time_of(time_t seconds)
{
    thread_local time_t cached_seconds = -1;
    thread_local tm cached{};
    if (seconds != cached_seconds) {
        localtime_r(&seconds, &cached);
        cached_seconds = seconds;
    }
    return cached;
}

// Record layout: u16 length (bytes that follow), i32 level, line, zero.
uint32_t build_record(uint8_t* record, int32_t level, const char* line, size_t line_length)
{
    const uint16_t length = static_cast<uint16_t>(sizeof(int32_t) + line_length + 1);
    std::memcpy(record, &length, sizeof length);
    std::memcpy(record + sizeof length, &level, sizeof level);
    std::memcpy(record + sizeof length + sizeof level, line, line_length + 1);
    return sizeof length + length;
}

}  // namespace

const char* level_tag(int level)
{
    switch (level) {
    case KR_LOG_FATAL: return "XX";
    case KR_LOG_CRITICAL: return "!!";
    case KR_LOG_ERROR: return "EE";
    case KR_LOG_WARNING: return "WW";
    case KR_LOG_INFO: return "II";
    case KR_LOG_DEBUG: return "DD";
    case KR_LOG_HI_DEBUG: return "HI";
    default: return "??";
    }
}

int format_prefix(char* buffer, size_t size, int level, const char* function)
{
    // Equivalent to "%s %s %02d.%02d %02d:%02d:%02d:%03d %s: " written by hand: the prefix is
    // built for every record, and snprintf dominated the cost of a log call.
    thread_local char thread_id[16] = {};
    thread_local size_t thread_id_length = 0;
    if (thread_id_length == 0)
        thread_id_length = static_cast<size_t>(std::snprintf(thread_id, sizeof thread_id, "%x", current_thread_os_id()));

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const tm& local = local_time_of(now.tv_sec);
    const int milliseconds = static_cast<int>(now.tv_nsec / 1000000);

    char fixed[48];
    char* p = fixed;
    const char* tag = level_tag(level);
    *p++ = tag[0];
    *p++ = tag[1];
    *p++ = ' ';
    std::memcpy(p, thread_id, thread_id_length);
    p += thread_id_length;
    auto two = [&p](int value, char separator) {
        *p++ = static_cast<char>('0' + value / 10 % 10);
        *p++ = static_cast<char>('0' + value % 10);
        *p++ = separator;
    };
    *p++ = ' ';
    two(local.tm_mday, '.');
    two(local.tm_mon + 1, ' ');
    two(local.tm_hour, ':');
    two(local.tm_min, ':');
    two(local.tm_sec, ':');
    *p++ = static_cast<char>('0' + milliseconds / 100);
    *p++ = static_cast<char>('0' + milliseconds / 10 % 10);
    *p++ = static_cast<char>('0' + milliseconds % 10);
    *p++ = ' ';

    const size_t fixed_length = static_cast<size_t>(p - fixed);
    const char* name = function ? function : "";
    const size_t name_length = std::strlen(name);
    if (size == 0)
        return 0;
    size_t length = 0;
    auto append = [&](const char* text, size_t n) {
        const size_t room = size - 1 - length;
        const size_t take = n < room ? n : room;
        std::memcpy(buffer + length, text, take);
        length += take;
    };
    append(fixed, fixed_length);
    append(name, name_length);
    append(": ", 2);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

LogCore::LogCore() = default;

void LogCore::print(int level, const char* function, const char* format, va_list args)
{
    if (t_delivering || !storing_.load(std::memory_order_relaxed))
        return;
    CriticalSectionLock lock(store_lock_);
    if (!storing_.load(std::memory_order_relaxed))
        return;

    const int prefix = format_prefix(line_, sizeof line_, level, function);
    const int message = std::vsnprintf(line_ + prefix, sizeof line_ - prefix, format, args);
    size_t line_length = static_cast<size_t>(prefix);
    if (message > 0)
        line_length = std::min(line_length + static_cast<size_t>(message), sizeof line_ - 1);
    else
        line_[prefix] = '\0';
    const uint32_t record_size = build_record(record_, level, line_, line_length);

    uint32_t lost_size = 0;
    if (lost_count_ != 0) {
        char lost_line[kLostRecordBufferSize - 6];
        const int lost_prefix = format_prefix(lost_line, sizeof lost_line, KR_LOG_WARNING,
                                              "korvane_log_prepare_lost_records");
        const int lost_text = std::snprintf(lost_line + lost_prefix, sizeof lost_line - lost_prefix,
                                            "lost records %u", lost_count_);
        const size_t lost_length = std::min(static_cast<size_t>(lost_prefix + std::max(lost_text, 0)),
                                            sizeof lost_line - 1);
        lost_size = build_record(lost_record_, KR_LOG_WARNING, lost_line, lost_length);
    }

    if (ring_buffer_is_full(main_ring_.get(), record_size + lost_size)) {
        ++lost_count_;
        return;
    }
    if (lost_size != 0) {
        store(lost_record_, lost_size);
        lost_count_ = 0;
    }
    store(record_, record_size);
}

void LogCore::store(const uint8_t* record, uint32_t size)
{
    ring_buffer_write(main_ring_.get(), record, size);
    // A backlog without room simply misses the record.
    if (backlog_copy_ && backlog_ring_)
        ring_buffer_write(backlog_ring_.get(), record, size);
}

bool LogCore::start_storing()
{
    CriticalSectionLock sinks(sink_lock_);
    CriticalSectionLock store(store_lock_);
    if (storing_.load())
        return false;
    ring_buffer_ptr main_ring(ring_buffer_create(kRingSize));
    ring_buffer_ptr backlog_ring(ring_buffer_create(kRingSize));
    if (!main_ring || !backlog_ring)
        return false;
    main_ring_ = std::move(main_ring);
    backlog_ring_ = std::move(backlog_ring);
    backlog_copy_ = true;
    forwarding_.store(false);
    has_forward_sink_ = false;
    storing_.store(true);
    return true;
}

void LogCore::stop_storing()
{
    CriticalSectionLock lock(store_lock_);
    storing_.store(false);
}

void LogCore::release_rings()
{
    CriticalSectionLock sinks(sink_lock_);
    CriticalSectionLock store(store_lock_);
    main_ring_.reset();
    backlog_ring_.reset();
    backlog_copy_ = false;
    forwarding_.store(false);
    has_forward_sink_ = false;
}

void LogCore::append_sink(const SinkRegistration& registration)
{
    CriticalSectionLock lock(sink_lock_);
    sinks_.push_back(registration);
}

int LogCore::remove_sink(korvane_log_sink sink, void** context, bool* was_first)
{
    CriticalSectionLock lock(sink_lock_);
    *was_first = false;
    // The forward sink is named apart while it receives the backlog and joins the list only
    // afterwards: removing it must end both, or a sink removed during the backlog would still
    // be called, and added to the list, once the backlog is done.
    if (has_forward_sink_ && forward_sink_.sink == sink) {
        has_forward_sink_ = false;
        if (context)
            *context = forward_sink_.context;
    }
    if (sinks_.empty())
        return KR_LOG_NO_SINKS;
    auto found = std::find_if(sinks_.begin(), sinks_.end(),
                              [sink](const SinkRegistration& r) { return r.sink == sink; });
    if (found == sinks_.end())
        return KR_LOG_OK;
    if (context)
        *context = found->context;
    *was_first = found == sinks_.begin();
    sinks_.erase(found);
    return KR_LOG_OK;
}

void LogCore::set_forward_sink(const SinkRegistration& registration)
{
    CriticalSectionLock lock(sink_lock_);
    forward_sink_ = registration;
    has_forward_sink_ = true;
}

void LogCore::start_forwarding()
{
    forwarding_.store(true);
}

void LogCore::deliver_pending(const std::atomic<bool>& stop)
{
    ring_buffer* main_ring = main_ring_.get();
    if (!main_ring || !drain(main_ring, Source::Main, stop, ring_buffer_used(main_ring)))
        return;
    if (forwarding_.load())
        finish_forwarding(stop);
}

bool LogCore::drain(ring_buffer* ring, Source source, const std::atomic<bool>& stop, uint32_t bytes)
{
    uint16_t length = 0;
    while (bytes >= sizeof length && ring_buffer_peek(ring, 0, &length, sizeof length) == sizeof length) {
        if (stop.load())
            return false;
        // Records are written whole under the lock, so a length is always followed by its body.
        if (length < sizeof(int32_t) + 1 || length > sizeof read_buffer_ ||
            ring_buffer_used(ring) < sizeof length + length) {
            ring_buffer_skip(ring, ring_buffer_used(ring));
            return true;
        }
        ring_buffer_skip(ring, sizeof length);
        ring_buffer_read(ring, read_buffer_, length);
        bytes -= std::min<uint32_t>(bytes, sizeof length + length);
        read_buffer_[length - 1] = '\0';
        int32_t level = 0;
        std::memcpy(&level, read_buffer_, sizeof level);
        deliver_record(source, level, reinterpret_cast<const char*>(read_buffer_ + sizeof level));
    }
    return true;
}

void LogCore::deliver_record(Source source, int32_t level, const char* line)
{
    CriticalSectionLock lock(sink_lock_);
    DeliveringScope delivering;
    if (source == Source::Backlog) {
        // Records taken from the backlog while no forward sink is named are discarded.
        if (has_forward_sink_ && level <= forward_sink_.max_level) {
            korvane_log_record record{level, line, forward_sink_.context};
            forward_sink_.sink(&record);
        }
        return;
    }
    for (const SinkRegistration& sink : sinks_) {
        if (level <= sink.max_level) {
            korvane_log_record record{level, line, sink.context};
            sink.sink(&record);
        }
    }
}

void LogCore::finish_forwarding(const std::atomic<bool>& stop)
{
    CriticalSectionLock sinks(sink_lock_);
    uint32_t forwarded_in_main = 0;
    {
        // Flags and sizes only under the store lock, never a sink: log calls never wait for
        // console or file output.
        CriticalSectionLock store(store_lock_);
        if (backlog_ring_) {
            // From here on records go to the main ring only. Every record now in the main ring
            // was copied to the backlog as well (unless the backlog was full), and the backlog
            // drain below hands the rest of those copies to the forward sink.
            backlog_copy_ = false;
            forwarded_in_main = ring_buffer_used(main_ring_.get());
        }
    }
    // A forward sink named after the backlog was handed out once (a new level asked for) has
    // no history left to receive and joins the ordinary sinks at once.
    ring_buffer* backlog = backlog_ring_.get();
    if (backlog && !drain(backlog, Source::Backlog, stop, ring_buffer_used(backlog)))
        return;
    // The records the forward sink already has go to the other sinks before it joins them, or
    // it would receive them twice.
    if (!drain(main_ring_.get(), Source::Main, stop, forwarded_in_main))
        return;
    if (has_forward_sink_)
        sinks_.push_back(forward_sink_);
    forwarding_.store(false);
    has_forward_sink_ = false;
    CriticalSectionLock store(store_lock_);
    backlog_ring_.reset();
}

}  // namespace kr_log
