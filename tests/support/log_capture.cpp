/*
 * Receives log lines through a static callback registered with the logger and keeps them in a
 * vector that tests query as copies. The callback finds its object through the record's context
 * pointer, stores the line under the mutex and wakes waiters. A test usually logs, calls flush()
 * and then reads the lines in one of the three forms.
 */
#include "log_capture.h"

#include <atomic>
#include <cctype>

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
    // Notified after the lock scope has ended, so a woken waiter can take the mutex at once.
    self->arrived_.notify_all();
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

namespace {

// "TT <thread id> dd.mm hh:mm:ss:mmm <function>: <message>" -> "TT <function>: <message>"
std::string without_stamp(const std::string& line)
{
    static const std::string kTime = "##.## ##:##:##:### ";  // '#' stands for a digit
    constexpr size_t kTagLength = 2;
    if (line.size() <= kTagLength || line[kTagLength] != ' ')
        return line;
    const size_t thread_end = line.find(' ', kTagLength + 1);
    // The length check keeps the indexes in the loop below inside the line.
    if (thread_end == std::string::npos || line.size() < thread_end + 1 + kTime.size())
        return line;
    for (size_t i = 0; i < kTime.size(); ++i) {
        const char c = line[thread_end + 1 + i];
        if (kTime[i] == '#' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kTime[i])
            return line;
    }
    // With "EE 1234 01.02 03:04:05:678 f: x", thread_end is 7 and the stamp takes 19 characters,
    // so "EE " is joined to what starts at 27: "EE f: x".
    return line.substr(0, kTagLength + 1) + line.substr(thread_end + 1 + kTime.size());
}

}  // namespace

std::vector<std::string> LogCapture::entries() const
{
    std::vector<std::string> entries;
    for (const std::string& line : lines())
        entries.push_back(without_stamp(line));
    return entries;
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
    // The predicate runs under the lock and before the first wait, so a line that arrived earlier
    // counts too.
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
