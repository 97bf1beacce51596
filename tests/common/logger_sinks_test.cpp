/*
 * Runs the logger's process-wide calls against in-memory recorders, real files and redirected
 * standard streams, and checks which lines each sink receives. Sinks get their records some time
 * after the log call, so a test logs, waits with a capture's flush or a bounded polling loop, and
 * then reads what arrived. The registered sinks are shared by the whole process: the first test
 * expects an empty list, and a sink left behind by one test would change what another sees.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "logger/logger.h"

namespace {

// A file that cannot be opened reads as an empty string, so checks that text is absent pass on it
// and only checks that text is present notice.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process id keeps test programs running side by side apart. Within one process the same name
// gives the same path again.
std::string temp_path(const char* name)
{
    return std::string(::testing::TempDir()) + name + std::to_string(getpid());
}

// A sink that records lines; a plain function per instance is what the logger registers.
struct Recorder {
    // Guards lines: the logger appends to it while the test thread polls count().
    std::mutex mutex;
    std::vector<std::string> lines;
    static void sink(const korvane_log_record* record)
    {
        auto* self = static_cast<Recorder*>(record->context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(record->line);
    }
    // Counts lines that contain the text, not occurrences, and matches anywhere in the line, so
    // "early 1" would also match "early 10".
    size_t count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const auto& line : lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
};

TEST(LoggerSinks, RemovingTheFirstSinkStopsTheLoggerAndAddingRestartsIt)
{
    // Static, so the registered context stays valid even if a sink call came after the test body
    // returned.
    static Recorder second;
    struct First {
        static void sink(const korvane_log_record*) {}
    };
    EXPECT_EQ(korvane_log_remove_sink(First::sink, nullptr), KR_LOG_NO_SINKS);
    korvane_log_add_sink(KR_LOG_HI_DEBUG, First::sink, nullptr);
    korvane_log_add_sink(KR_LOG_HI_DEBUG, Recorder::sink, &second);
    KR_LOG(KR_LOG_INFO, "while running");
    // Waits at most 500 times 5 ms, or 2.5 seconds, and leaves as soon as the line arrives. The
    // exact count afterwards also catches a line delivered twice.
    for (int i = 0; i < 500 && second.count("while running") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(second.count("while running"), 1u);

    // Starts out non-null, so finding null after the removal proves that the call overwrote it
    // with the context First was registered with.
    void* context = &second;
    EXPECT_EQ(korvane_log_remove_sink(First::sink, &context), KR_LOG_OK);
    EXPECT_EQ(context, nullptr);  // the removed registration's context
    KR_LOG(KR_LOG_INFO, "while stopped");
    // First is already gone, but the recorder is still registered, so the list is not empty and
    // the result is OK, not KR_LOG_NO_SINKS.
    EXPECT_EQ(korvane_log_remove_sink(First::sink, &context), KR_LOG_OK);  // no match: untouched

    korvane_log_add_sink(KR_LOG_HI_DEBUG, First::sink, nullptr);
    KR_LOG(KR_LOG_INFO, "after restart");
    for (int i = 0; i < 500 && second.count("after restart") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(second.count("after restart"), 1u);
    // Checked only once the later line has arrived: a record merely held back during the stop
    // would have been delivered by then too.
    EXPECT_EQ(second.count("while stopped"), 0u);
    korvane_log_remove_sink(Recorder::sink, nullptr);
    korvane_log_remove_sink(First::sink, nullptr);
}

TEST(LoggerSinks, FileSinkWritesEveryLineAndClosesOnRemoval)
{
    const std::string path = temp_path("desktop.log");
    {
        // Old content shows whether the sink starts the file afresh or appends to it.
        std::ofstream old(path);
        old << "previous run\n";
    }
    LogCapture capture;  // registered first, so removing the file sink does not stop the logger
    ASSERT_EQ(korvane_log_add_file_sink(KR_LOG_DEBUG, path.c_str()), KR_LOG_OK);
    KR_LOG(KR_LOG_INFO, "first %d", 1);
    // A higher level number means more detail: this one is above the file sink's KR_LOG_DEBUG
    // limit and must stay out of the file.
    KR_LOG(KR_LOG_HI_DEBUG, "too detailed");
    KR_LOG(KR_LOG_ERROR, "second");
    capture.flush();
    // Comes after the flush, so no record is still queued, and before the read, so that closing
    // the file has written out its buffered text.
    EXPECT_EQ(korvane_log_remove_file_sink(), KR_LOG_OK);
    const std::string text = read_file(path);
    EXPECT_EQ(text.find("previous run"), std::string::npos);
    const size_t first = text.find("first 1\n");
    const size_t second = text.find("second\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(text.find("too detailed"), std::string::npos);
    EXPECT_EQ(korvane_log_add_file_sink(KR_LOG_DEBUG, "/nonexistent-folder/x.log"), KR_LOG_CANNOT_OPEN);
    std::remove(path.c_str());
}

// Sends this process's standard output and error into files while it lives.
class StreamRedirect {
public:
    StreamRedirect() : out_(temp_path("stdout")), err_(temp_path("stderr"))
    {
        // Text still in the stdio buffers would otherwise end up in the new files once the
        // descriptors change.
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = dup(STDOUT_FILENO);
        saved_err_ = dup(STDERR_FILENO);
        redirect(out_, STDOUT_FILENO);
        redirect(err_, STDERR_FILENO);
    }
    // The descriptors go back to the real streams before the files are deleted. If the test has
    // already called restore(), that step does nothing.
    ~StreamRedirect()
    {
        restore();
        std::remove(out_.c_str());
        std::remove(err_.c_str());
    }
    void restore()
    {
        if (saved_out_ < 0)
            return;
        // Must precede dup2: text still buffered here belongs in the files, and would otherwise
        // appear on the real console and be missing from out() and err().
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out_, STDOUT_FILENO);
        dup2(saved_err_, STDERR_FILENO);
        close(saved_out_);
        close(saved_err_);
        saved_out_ = saved_err_ = -1;
    }
    // Complete only after restore(), which flushes what stdio still holds.
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    // Replaces the descriptor itself, so writes that bypass stdio are caught as well. The
    // descriptor from open can be closed because fd now refers to the same file.
    static void redirect(const std::string& path, int fd)
    {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, fd);
        close(file);
    }
    std::string out_, err_;
    // -1 means nothing is left to restore; restore() tests only saved_out_ because both are set
    // and cleared together.
    int saved_out_ = -1, saved_err_ = -1;
};

TEST(LoggerSinks, ConsoleSinkColoursWhenTermSaysSoAndSplitsStreamsByLevel)
{
    struct Case {
        const char* term;  // null: unset
        bool colour;
    };
    // The coloured values hold "color" at the end, as the whole value and at the start; plain
    // "xterm" lacks it.
    const Case cases[] = {{nullptr, false}, {"xterm", false}, {"xterm-256color", true}, {"color", true}, {"colorful", true}};
    LogCapture capture;
    for (const Case& c : cases) {
        if (c.term)
            setenv("TERM", c.term, 1);
        else
            unsetenv("TERM");
        // TERM and the streams are both in place before the sink is added, so it sees them whether
        // it looks at registration or when writing.
        StreamRedirect streams;
        ASSERT_EQ(korvane_log_add_console_sink(KR_LOG_DEBUG), KR_LOG_OK);
        KR_LOG(KR_LOG_WARNING, "to stdout");
        KR_LOG(KR_LOG_ERROR, "to stderr");
        capture.flush();
        korvane_log_remove_console_sink();
        streams.restore();
        const std::string out = streams.out();
        const std::string err = streams.err();
        const std::string name = c.term ? c.term : "(unset)";
        EXPECT_NE(out.find("to stdout"), std::string::npos) << name;
        EXPECT_EQ(out.find("to stderr"), std::string::npos) << name;
        EXPECT_NE(err.find("to stderr"), std::string::npos) << name;
        // Comparing with c.colour checks both ways: the bold yellow code must be there for "color"
        // and must be absent for "xterm".
        EXPECT_EQ(out.find("\x1b[01;33m") != std::string::npos, c.colour) << name;
        EXPECT_EQ(err.find("\x1b[01;31m") != std::string::npos, c.colour) << name;
        if (c.colour) {
            // The reset code follows the line break instead of preceding it.
            EXPECT_NE(out.find("to stdout\n\x1b[00m"), std::string::npos) << name;
        }
    }
}

TEST(LoggerSinks, ConsoleSinkNeedsBothStreams)
{
    const int saved = dup(STDOUT_FILENO);
    // Nothing may open a file until dup2 puts the stream back, since it would get the lowest free
    // descriptor, which can be this one.
    close(STDOUT_FILENO);
    EXPECT_EQ(korvane_log_add_console_sink(KR_LOG_DEBUG), KR_LOG_CANNOT_OPEN);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

TEST(LoggerSinks, ForwardSinkGetsTheBacklogThenLiveRecordsEachOnce)
{
    LogCapture capture;
    for (int i = 0; i < 20; ++i)
        KR_LOG(KR_LOG_INFO, "early %d;", i);
    // The early records have been delivered before a forward sink exists, so they can reach it
    // only through the backlog.
    capture.flush();

    static Recorder forward;
    korvane_log_set_forward_sink(KR_LOG_INFO, Recorder::sink, &forward);
    korvane_log_start_forwarding();
    // Records logged while the backlog is being forwarded reach the forward sink once.
    for (int i = 0; i < 200; ++i) {
        KR_LOG(KR_LOG_INFO, "during %d;", i);
        // Ten short pauses spread the records over the handover, so some can fall before, during
        // and after it.
        if (i % 20 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    capture.flush();
    // The flush speaks for the capture only; the forward sink may still be catching up, so it is
    // awaited separately.
    for (int i = 0; i < 500 && forward.count("during 199;") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    KR_LOG(KR_LOG_INFO, "live;");
    KR_LOG(KR_LOG_DEBUG, "above the forward level;");
    capture.flush();
    for (int i = 0; i < 500 && forward.count("live;") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(forward.count("early " + std::to_string(i) + ";"), 1u) << i;
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(forward.count("during " + std::to_string(i) + ";"), 1u) << i;
    EXPECT_EQ(forward.count("live;"), 1u);
    EXPECT_EQ(forward.count("above the forward level;"), 0u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(capture.matching("during " + std::to_string(i) + ";").size(), 1u) << i;
    {
        std::lock_guard<std::mutex> lock(forward.mutex);
        EXPECT_NE(forward.lines.front().find("early 0;"), std::string::npos);  // the oldest first
    }
    korvane_log_remove_sink(Recorder::sink, nullptr);
}

TEST(LoggerSinks, SinkThatLogsNeitherDeadlocksNorFeedsItself)
{
    struct Chatty {
        static void sink(const korvane_log_record* record)
        {
            // The context is a plain counter, so every call is counted, including those for the
            // capture's flush markers.
            ++*static_cast<int*>(record->context);
            KR_LOG(KR_LOG_INFO, "echo of a record");
        }
    };
    LogCapture capture;
    static int calls = 0;
    korvane_log_add_sink(KR_LOG_HI_DEBUG, Chatty::sink, &calls);
    KR_LOG(KR_LOG_INFO, "one");
    capture.flush();
    // Gives an echo time to surface; the second flush then brings it to the capture before the
    // count of zero is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    capture.flush();
    korvane_log_remove_sink(Chatty::sink, nullptr);
    EXPECT_EQ(capture.matching("echo of a record").size(), 0u);
    EXPECT_EQ(capture.matching("one").size(), 1u);
    EXPECT_LE(calls, 4);  // "one" and the capture's flush markers, never an endless echo
}

// Each line names the function that logs as "Class::method", or a free function by its name.
struct NameProbe {
    NameProbe() { KR_LOG(KR_LOG_INFO, "constructed"); }
    void member() const { KR_LOG(KR_LOG_WARNING, "from a const member"); }
    void lambda()
    {
        // The line must name the enclosing member, not the closure's call operator.
        [] { KR_LOG(KR_LOG_ERROR, "from a lambda"); }();
    }
    // KR_LOG_AS puts the given name on the line in place of helper's own.
    static void helper() { KR_LOG_AS(KR_LOG_DEBUG, "NameProbe::caller", "from a helper"); }
};

template <typename T>
struct TemplateProbe {
    // Template arguments are dropped: the std::string instance logs as TemplateProbe::member.
    void member() { KR_LOG(KR_LOG_INFO, "from a template"); }
};

void free_function()
{
    KR_LOG(KR_LOG_HI_DEBUG, "from a free function");
}

TEST(LogCallNames, LinesCarryTheLevelTagAndTheQualifiedFunctionName)
{
    LogCapture capture;
    NameProbe probe;
    probe.member();
    probe.lambda();
    NameProbe::helper();
    TemplateProbe<std::string>().member();
    free_function();
    capture.flush();
    std::vector<std::string> entries = capture.entries();
    ASSERT_FALSE(entries.empty());
    entries.pop_back();  // the capture's flush marker
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "II NameProbe::NameProbe: constructed",
                           "WW NameProbe::member: from a const member",
                           "EE NameProbe::lambda: from a lambda",
                           "DD NameProbe::caller: from a helper",
                           "II TemplateProbe::member: from a template",
                           "HI free_function: from a free function",
                       }));
}

}  // namespace
