#pragma once
// The logger's state and its two sides without the reader thread: the log call that stores
// records into the main ring (and the backlog), and one delivery cycle of the reader. KR_LOG
// stores into process_log_core(), whose cycle the "Log reading" thread of logger.cpp runs;
// tests drive a LogCore of their own.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ring_buffer.h"
#include "common/thread.h"
#include "logger/logger.h"

namespace kr_log {

constexpr uint32_t kRingSize = 409600;
constexpr size_t kLineBufferSize = 20474;   // a line holds at most 20473 characters
constexpr size_t kRecordBufferSize = 20480; // length (2) + level (4) + line + zero
constexpr size_t kLostRecordBufferSize = 100;

// Tag printed for a level: "XX", "!!", "EE", "WW", "II", "DD", "HI", or "??".
const char* level_tag(int level);

struct SinkRegistration {
    int max_level;
    korvane_log_sink sink;
    void* context;
};

class LogCore {
public:
    LogCore();
    LogCore(const LogCore&) = delete;
    LogCore& operator=(const LogCore&) = delete;

    // Any thread. Formats and stores one record while storing is on.
    void print(int level, const char* function, const char* format, va_list args)
        __attribute__((format(printf, 4, 0)));

    // Creates both rings and starts storing (with the backlog copy). False when the logger
    // already stores or memory is short.
    bool start_storing();
    // Stops storing; further prints are discarded.
    void stop_storing();
    // Frees the rings once the reader has stopped.
    void release_rings();
    bool is_storing() const { return storing_.load(); }

    void append_sink(const SinkRegistration& registration);
    // Returns KR_LOG_NO_SINKS, or KR_LOG_OK; *was_first tells whether the first sink went.
    int remove_sink(korvane_log_sink sink, void** context, bool* was_first);
    void set_forward_sink(const SinkRegistration& registration);
    void start_forwarding();

    // The reader's cycle: delivers the records stored so far to the sinks (and, once forwarding
    // was asked for, the backlog to the forward sink). Returns early, leaving records
    // undelivered, as soon as stop turns true. Reader thread only.
    void deliver_pending(const std::atomic<bool>& stop);

private:
    enum class Source { Main, Backlog };
    // Delivers the records in the first bytes of one ring (whole records); false when stopped
    // early.
    bool drain(ring_buffer* ring, Source source, const std::atomic<bool>& stop, uint32_t bytes);
    void deliver_record(Source source, int32_t level, const char* line);
    // Hands the rest of the backlog to the forward sink, which then joins the ordinary sinks.
    void finish_forwarding(const std::atomic<bool>& stop);
    void store(const uint8_t* record, uint32_t size);

    // Two locks so that a log call never waits for a sink's output: store_lock_ guards what the
    // log call touches (buffers, ring writes, lost count, backlog copy), sink_lock_ the sink list,
    // the forward sink and the delivery. Order: sink_lock_ before store_lock_.
    CriticalSection sink_lock_;
    CriticalSection store_lock_;
    std::atomic<bool> storing_{false};
    ring_buffer_ptr main_ring_;
    ring_buffer_ptr backlog_ring_;
    bool backlog_copy_ = false;
    std::atomic<bool> forwarding_{false};
    bool has_forward_sink_ = false;
    SinkRegistration forward_sink_{};
    std::vector<SinkRegistration> sinks_;
    uint32_t lost_count_ = 0;

    // Used by print under the lock; the line is formatted in place inside the record.
    uint8_t record_[kRecordBufferSize];
    uint8_t lost_record_[kLostRecordBufferSize];
    // Used by the reader only.
    uint8_t read_buffer_[kRecordBufferSize];
};

// The process-wide logger's state: KR_LOG stores into it, the "Log reading" thread delivers from
// it. Any thread; created on first use and never destroyed.
LogCore& process_log_core();

}  // namespace kr_log
