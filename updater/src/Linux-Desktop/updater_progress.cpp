/*
 * Turns update events into the status line and byte counts that a window draws. Events change the
 * state under the lock and snapshot copies it under the same lock, so a drawer gets counts and
 * text that belong together. The inset function then converts such counts into pixels without
 * touching the state.
 */
#include "updater_progress.h"

#include <algorithm>

#include "updater_texts.h"
#include "utf8_text.h"

bool UpdaterProgress::apply(const event_update& event)
{
    std::lock_guard<std::mutex> guard(lock_);
    switch (event.kind) {
    case UPDATER_EVENT_PREPARING:
    case UPDATER_EVENT_START:
        status_text_ = get_text(UPDATER_TEXT_PREPARING);
        break;
    case UPDATER_EVENT_BACKUP:
        status_text_ = get_text(UPDATER_TEXT_BACKING_UP);
        break;
    case UPDATER_EVENT_DOWNLOAD:
        status_text_ = get_text(UPDATER_TEXT_DOWNLOADING);
        total_bytes_ = event.value;
        done_bytes_ = 0;
        file_bytes_ = 0;
        break;
    case UPDATER_EVENT_FILE_DONE:
        // The name comes from the service's answer: it may hold bytes that are no UTF-8.
        status_text_ = get_text(UPDATER_TEXT_LOADING_FILE) + with_replacement_characters(event.text);
        file_bytes_ = 0;
        break;
    case UPDATER_EVENT_PROGRESS:
        // The event carries the current file's running count, so only the growth is added: 100
        // then 250 gives 250 done, and after the next file starts from 0, its 50 gives 300.
        done_bytes_ += event.value - file_bytes_;
        file_bytes_ = event.value;
        break;
    case UPDATER_EVENT_ROLLBACK:
        status_text_ = get_text(UPDATER_TEXT_UNDOING);
        break;
    case UPDATER_EVENT_SUCCESS:
        status_text_ = get_text(UPDATER_TEXT_SUCCESS);
        return true;
    default:
        break;
    }
    return false;
}

ProgressSnapshot UpdaterProgress::snapshot() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return ProgressSnapshot{done_bytes_, total_bytes_, status_text_};
}

int progress_right_inset(int64_t done_bytes, int64_t total_bytes, int width)
{
    if (total_bytes <= 0)
        return width;
    const int64_t done = std::clamp<int64_t>(done_bytes, 0, total_bytes);
    // 128-bit product: a 64-bit total times the width must not overflow.
    const __int128 numerator = static_cast<__int128>(total_bytes - done) * width;
    // Adding half the total first rounds to the nearest: 1 of 3 bytes at width 100 gives (200 + 1)
    // / 3 = 67.
    return static_cast<int>((numerator + total_bytes / 2) / total_bytes);
}
