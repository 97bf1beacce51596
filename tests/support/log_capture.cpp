#include "log_capture.h"

#include <atomic>

#include <gtest/gtest.h>

LogCapture::LogCapture(int max_level)
{
    korvane_log_add_sink(max_level, &LogCapture::sink, this);
}

LogCapture::~LogCapture()
{
    // Removing by context would be nicer, but sinks are removed by callback: captures never nest.
    korvane_log_remove_sink(&LogCapture::sink, nullptr);
}

void LogCapture::sink(const korvane_log_record* record)
{
    auto* self = static_cast<LogCapture*>(record->context);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(record->line);
    }
    self->arrived_.notify_all();
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::matching(const std::string& text) const
{
    std::vector<std::string> found;
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

bool LogCapture::wait_for(const std::string& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    });
}

void LogCapture::flush() const
{
    static std::atomic<unsigned> counter{0};
    const std::string marker = "capture-flush-" + std::to_string(counter++);
    KR_LOG(KR_LOG_FATAL, "%s", marker.c_str());
    EXPECT_TRUE(wait_for(marker)) << "the logger did not deliver " << marker;
}
