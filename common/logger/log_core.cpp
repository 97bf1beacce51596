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

// A line under construction in a fixed buffer: text that does not fit is cut, and the buffer
// always keeps room for the terminating zero.
class LineWriter {
public:
    LineWriter(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void append(const char* text, size_t n)
    {
        const size_t room = capacity_ - 1 - length_;
        const size_t take = n < room ? n : room;
        std::memcpy(buffer_ + length_, text, take);
        length_ += take;
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void append_decimal(uint32_t value)
    {
        char digits[10];
        size_t n = 0;
        do {
            digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        append(digits + sizeof digits - n, n);
    }
    // Terminates the line and returns its length.
    size_t finish()
    {
        buffer_[length_] = '\0';
        return length_;
    }

private:
    char* buffer_;
    size_t capacity_;
    size_t length_ = 0;
};

// What a line's prefix holds between the level tag and the function name:
// " <thread id> dd.mm hh:mm:ss:mmm ", from one reading of the local wall clock.
struct Stamp {
    char text[40];
    size_t length;
};

void write_two_digits(char* at, int value)
{
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
}

// The calling thread's stamp for the current time. A thread that logs several lines within one
// millisecond formats it once: a log call then costs one clock reading and a copy for it, and
// localtime_r (a global lock and the time-zone tables) runs at most once per millisecond.
const Stamp& current_stamp()
{
    constexpr size_t kTimeLength = sizeof "dd.mm hh:mm:ss:mmm " - 1;
    thread_local Stamp stamp{};
    thread_local size_t time_at = 0;  // where the date begins, behind the thread id
    thread_local int64_t stamp_milliseconds = -1;
    if (time_at == 0) {
        const int id_length = std::snprintf(stamp.text, sizeof stamp.text - kTimeLength, " %x ", current_thread_os_id());
        time_at = static_cast<size_t>(id_length);
        stamp.length = time_at + kTimeLength;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t milliseconds = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (milliseconds != stamp_milliseconds) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        const int fraction = static_cast<int>(now.tv_nsec / 1000000);
        char* p = stamp.text + time_at;
        // "%02d.%02d %02d:%02d:%02d:%03d " written by hand.
        write_two_digits(p, local.tm_mday);
        p[2] = '.';
        write_two_digits(p + 3, local.tm_mon + 1);
        p[5] = ' ';
        write_two_digits(p + 6, local.tm_hour);
        p[8] = ':';
        write_two_digits(p + 9, local.tm_min);
        p[11] = ':';
        write_two_digits(p + 12, local.tm_sec);
        p[14] = ':';
        p[15] = static_cast<char>('0' + fraction / 100);
        write_two_digits(p + 16, fraction % 100);
        p[18] = ' ';
        stamp_milliseconds = milliseconds;
    }
    return stamp;
}

// The prefix "%s %s %02d.%02d %02d:%02d:%02d:%03d %s: " for a level, a stamp and a function.
void write_prefix(LineWriter& line, int level, const Stamp& stamp, const char* function)
{
    line.append(level_tag(level), 2);
    line.append(stamp.text, stamp.length);
    line.append(function ? function : "");
    line.append(": ", 2);
}

// Record layout: u16 length (bytes that follow), i32 level, line, zero. The line is already in
// place behind the header; returns the record's size.
uint32_t finish_record(uint8_t* record, int32_t level, size_t line_length)
{
    const uint16_t length = static_cast<uint16_t>(sizeof(int32_t) + line_length + 1);
    std::memcpy(record, &length, sizeof length);
    std::memcpy(record + sizeof length, &level, sizeof level);
    return sizeof length + length;
}

constexpr size_t kRecordHeaderSize = sizeof(uint16_t) + sizeof(int32_t);
static_assert(kRecordHeaderSize + kLineBufferSize == kRecordBufferSize, "a record holds the longest line");

char* line_of(uint8_t* record)
{
    return reinterpret_cast<char*>(record + kRecordHeaderSize);
}

// The level-4 record "lost records %u" into a record buffer of kLostRecordBufferSize bytes,
// carrying the time of the call that stores it; returns its size.
uint32_t prepare_lost_records(uint8_t* record, const Stamp& stamp, uint32_t lost_count)
{
    LineWriter line(line_of(record), kLostRecordBufferSize - kRecordHeaderSize);
    write_prefix(line, KR_LOG_WARNING, stamp, "korvane_log_prepare_lost_records");
    line.append("lost records ");
    line.append_decimal(lost_count);
    return finish_record(record, KR_LOG_WARNING, line.finish());
}

// Formats the message behind a prefix of prefix_length characters in a line buffer of
// kLineBufferSize bytes, in vsnprintf's way (cut to fit, zero-terminated); returns the line's
// length.
size_t append_message(char* line, size_t prefix_length, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
size_t append_message(char* line, size_t prefix_length, const char* format, va_list args)
{
    const int message = std::vsnprintf(line + prefix_length, kLineBufferSize - prefix_length, format, args);
    if (message <= 0) {
        line[prefix_length] = '\0';
        return prefix_length;
    }
    return std::min(prefix_length + static_cast<size_t>(message), kLineBufferSize - 1);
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

LogCore::LogCore() = default;

void LogCore::print(int level, const char* function, const char* format, va_list args)
{
    if (t_delivering || !storing_.load(std::memory_order_relaxed))
        return;
    CriticalSectionLock lock(store_lock_);
    if (!storing_.load(std::memory_order_relaxed))
        return;

    // The line is formatted in place behind the record's header.
    const Stamp& stamp = current_stamp();
    char* const line = line_of(record_);
    LineWriter prefix(line, kLineBufferSize);
    write_prefix(prefix, level, stamp, function);
    const size_t prefix_length = prefix.finish();

    const uint32_t lost_size = lost_count_ != 0 ? prepare_lost_records(lost_record_, stamp, lost_count_) : 0;

    // A ring without room even for the bare prefix drops the record whatever the message: a
    // caller that logs faster than the reader empties the ring does not pay for formatting
    // lines that are thrown away.
    const uint32_t shortest_record = static_cast<uint32_t>(kRecordHeaderSize + prefix_length + 1);
    if (ring_buffer_is_full(main_ring_.get(), shortest_record + lost_size)) {
        ++lost_count_;
        return;
    }

    const uint32_t record_size = finish_record(record_, level, append_message(line, prefix_length, format, args));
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
