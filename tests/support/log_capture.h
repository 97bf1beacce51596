#pragma once
// Collects the lines the process-wide logger delivers while the capture lives.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "logger/logger.h"

class LogCapture {
public:
    explicit LogCapture(int max_level = KR_LOG_HI_DEBUG);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // The lines without thread id and time stamp: level tag, function name and message, as in
    // "EE ResourceManager::getSurface: Failed to create surface". A line of another shape is
    // kept whole.
    std::vector<std::string> entries() const;
    // Lines that contain the text.
    std::vector<std::string> matching(const std::string& text) const;
    // Waits until some line contains the text; false after the time-out.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Logs a unique marker and waits until it arrives, so that everything logged before
    // this call has been delivered.
    void flush() const;

private:
    static void sink(const korvane_log_record* record);

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> lines_;
};
