#pragma once
// The updater's texts (window status lines and question boxes), English or Russian.
// load_texts fills the process-wide table once at start, before any window or question uses
// it; afterwards every thread reads it without a lock.

#include <string>

enum updater_text_id {
    UPDATER_TEXT_NONE = 0,
    UPDATER_TEXT_PREPARING = 1,
    UPDATER_TEXT_DOWNLOADING = 2,
    UPDATER_TEXT_LOADING_FILE = 3,
    UPDATER_TEXT_BACKING_UP = 4,
    UPDATER_TEXT_UNDOING = 5,
    UPDATER_TEXT_SUCCESS = 6,
    UPDATER_TEXT_CLOSE_CAPTION = 7,
    UPDATER_TEXT_ERROR = 9,
    UPDATER_TEXT_RETRY = 13,
    UPDATER_TEXT_CANCEL = 14,
    UPDATER_TEXT_RETRY_CAPTION = 15,
    UPDATER_TEXT_RETRY_MESSAGE = 16,
    UPDATER_TEXT_CONTACT_SUPPORT = 17,
    UPDATER_TEXT_UNKNOWN_ERROR = 18,
    UPDATER_TEXT_CLOSE_CLIENT = 19,
};

// English first; then Russian over every row but 0 and 7 when the language is exactly "ru",
// "rus" or "russian". A second call starts over from English.
void load_texts(const std::string& language);

// The text of the id; the (empty) text of id 0 for an id the table does not hold.
const std::string& get_text(int id);
