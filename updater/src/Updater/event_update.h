#pragma once
// The progress events of an update run, sent by Updater on the update thread and shown by the
// updater window. A plain value: receivers copy what they keep.

#include <cstdint>
#include <string>

enum updater_event_kind : int32_t {
    UPDATER_EVENT_PREPARING = 0,  // sent once by the program shell, never by a run
    UPDATER_EVENT_START = 1,
    UPDATER_EVENT_BACKUP = 2,
    UPDATER_EVENT_DOWNLOAD = 3,   // value: the announced bytes of the whole newest list
    UPDATER_EVENT_FILE_DONE = 4,  // value: the file's announced size; text: its name
    UPDATER_EVENT_PROGRESS = 5,   // value: bytes of the current file received so far
    UPDATER_EVENT_ROLLBACK = 6,
    UPDATER_EVENT_SUCCESS = 7,
};

struct event_update {
    int32_t kind = UPDATER_EVENT_PREPARING;
    // 64-bit: the total of a list of 32-bit sizes does not fit in 32 bits.
    int64_t value = 0;
    std::string text;
};
