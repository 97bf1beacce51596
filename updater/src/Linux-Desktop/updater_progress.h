#pragma once
// What the updater window shows: the status line and the byte counters of the download phase,
// changed by the update run's events.
//
// Threading: apply() on any thread (the update thread, once the main thread); snapshot() on the
// window thread. Both take the object's own lock, and nothing else is locked while it is held.

#include <cstdint>
#include <mutex>
#include <string>

#include "Updater/event_update.h"

struct ProgressSnapshot {
    int64_t done_bytes = 0;
    int64_t total_bytes = 1;
    std::string status_text;  // valid UTF-8
};

class UpdaterProgress {
public:
    // Changes the state by the event's kind; true for the success event, after which the
    // window closes itself.
    bool apply(const event_update& event);
    ProgressSnapshot snapshot() const;

private:
    mutable std::mutex lock_;
    int64_t done_bytes_ = 0;
    int64_t file_bytes_ = 0;  // bytes of the current file already counted in done_bytes_
    int64_t total_bytes_ = 1;
    std::string status_text_;
};

// How far the bar's right end stays left of its full length: (total - done) x width / total,
// rounded to the nearest. Sizes from the service may lie, so done is held within 0..total and a
// total of 0 or less shows an empty bar instead of dividing by it.
int progress_right_inset(int64_t done_bytes, int64_t total_bytes, int width);
