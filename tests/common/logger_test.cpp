/*
 * Tests the logger's core without its reader thread: records are printed into a LogCore, and the
 * test runs the delivery cycle itself, so it decides when sinks are called. Compile-time checks
 * cover how compiler function names are shortened. The run-time tests print, deliver and inspect
 * what a sink collected, from line format, filtering and overflow to the forward sink and its
 * backlog. Storing has to be started before the first print, since earlier records are dropped.
 * Sinks run on the thread that delivers, so the collectors here need no lock.
 */
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdarg>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "log_capture.h"
#include "logger/log_core.h"
#include "poll_until.h"

namespace {

using kr_log::LogCore;

// The compiler's pretty names that KR_LOG turns into the name a line shows, in GCC's and in
// Clang's spelling (the fuzz targets are built with Clang).
constexpr bool names(const std::string_view expected, const char* name) { return expected == name; }
// GCC's spelling: return type, template arguments, parameters and the "with" clause all go, while
// the namespace stays.
static_assert(names("ns::Tile::load", kr_log::function_name(
    "bool ns::Tile<T>::load(const std::string&) const [with T = int; std::string = std::__cxx11::basic_string<char>]").text));
static_assert(names("ns::Tile::load", kr_log::function_name("bool ns::Tile<int>::load(const std::string &) const [T = int]").text));
// The return type is a template too, and its asterisk touches the name; neither may leak into the
// result.
static_assert(names("ns::Tile::make", kr_log::function_name("static Tile<T> *ns::Tile<int>::make() [T = int]").text));
static_assert(names("on_error", kr_log::function_name("void {anonymous}::on_error(int)").text));
// Clang writes the anonymous namespace in parentheses and with a space, so neither can simply be
// taken as the start of the parameters or of the name.
static_assert(names("Probe::m", kr_log::function_name("void (anonymous namespace)::Probe::m() const").text));
// A lambda is reported under the function that contains it, in GCC's spelling here and in Clang's
// below.
static_assert(names("Loader::initialize", kr_log::function_name("Loader::initialize(int)::<lambda(auto:1)> [with auto:1 = int]").text));
static_assert(names("Loader::initialize",
                    kr_log::function_name("auto Loader::initialize(int)::(anonymous class)::operator()(int) const").text));
static_assert(names("Loader::~Loader", kr_log::function_name("Loader::~Loader()").text));
// The first pair of parentheses belongs to the operator's name; the parameters are in the second.
static_assert(names("Loader::operator()", kr_log::function_name("void Loader::operator()(int)").text));
// The angle brackets of this operator and of the arrow below are part of the name, not the start
// or end of template arguments.
static_assert(names("Loader::operator<", kr_log::function_name("bool Loader::operator<(const Loader&) const").text));
static_assert(names("Loader::operator->", kr_log::function_name("int* Loader::operator->()").text));
// The space inside "pair<int, int>" does not separate the return type from the name.
static_assert(names("Loader::pair", kr_log::function_name("virtual std::pair<int, int> Loader::pair(std::pair<int, int>)").text));
static_assert(names("kr_input_key_press", kr_log::function_name("int kr_input_key_press(kr_input_state*, int)").text));

// A LogCore without a reader thread: the test stores records, then runs the reader's cycle.
class LogCoreTest : public ::testing::Test {
protected:
    // Without this every print would be discarded. A failed assertion in SetUp keeps the test body
    // from running.
    void SetUp() override { ASSERT_TRUE(core.start_storing()); }

    // The attribute counts the implicit this as argument 1, so the format is 3 and its values
    // start at 4.
    void print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        core.print(level, "print", format, args);
        va_end(args);
    }

    struct Collected {
        std::vector<std::pair<int, std::string>> records;
    };
    static void collect(const korvane_log_record* record)
    {
        static_cast<Collected*>(record->context)->records.emplace_back(record->level, record->line);
    }

    // Runs one reader cycle on the calling thread, so whatever it hands to sinks has been
    // collected when it returns. The stop flag stays false, so the cycle is never told to break
    // off.
    void deliver() { core.deliver_pending(never_stop); }

    LogCore core;
    std::atomic<bool> never_stop{false};
};

TEST_F(LogCoreTest, LinePrefixFormat)
{
    Collected sink;
    core.append_sink({KR_LOG_HI_DEBUG, collect, &sink});
    print(KR_LOG_INFO, "value %d", 5);
    deliver();
    ASSERT_EQ(sink.records.size(), 1u);
    char thread_id[16];
    std::snprintf(thread_id, sizeof thread_id, "%x", current_thread_os_id());
    // '#' stands for a digit.
    const std::string pattern = std::string("II ") + thread_id + " ##.## ##:##:##:### print: value 5";
    const std::string& line = sink.records[0].second;
    // Equal lengths keep pattern[i] in range, and the loop ends at the first character that
    // differs. The cast matters because isdigit is undefined for negative char values.
    bool matches = line.size() == pattern.size();
    for (size_t i = 0; matches && i < line.size(); ++i)
        matches = pattern[i] == '#' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : pattern[i] == line[i];
    EXPECT_TRUE(matches) << line;
}

// The time stamp is formatted once per millisecond and thread: each line still shows the time
// of its own call, also when calls follow each other within and across milliseconds.
TEST_F(LogCoreTest, EachLineShowsTheTimeOfItsCall)
{
    Collected sink;
    core.append_sink({KR_LOG_HI_DEBUG, collect, &sink});
    // Milliseconds since local midnight, cut down rather than rounded: 01:02:03.004 gives ((1 * 60
    // + 2) * 60 + 3) * 1000 + 4 = 3723004.
    const auto local_milliseconds = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + now.tv_nsec / 1000000;
    };
    struct Call {
        long before;
        long after;
    };
    std::vector<Call> calls;
    for (int i = 0; i < 40; ++i) {
        const long before = local_milliseconds();
        print(KR_LOG_INFO, "call %d", i);
        // The clock is read on both sides of the print, so the time shown on the line must lie
        // between the two values, ends included.
        calls.push_back({before, local_milliseconds()});
        // Every fourth call waits, up to 50 ms, for the next millisecond. The calls between follow
        // at once, so both a reused and a renewed time stamp are exercised.
        if (i % 4 == 3)  // let the clock move on now and then
            kr_test::poll_until([&] { return local_milliseconds() != calls.back().after; }, {}, std::chrono::milliseconds(50));
    }
    deliver();
    ASSERT_EQ(sink.records.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].after < calls[i].before)
            continue;  // midnight passed
        // "II <thread> dd.mm hh:mm:ss:mmm print: ..."
        const std::string& line = sink.records[i].second;
        // Position 3 is where the thread id starts. In "II 1a 05.06 07:08:09:010" the inner search
        // finds the space at 5, the outer one the space at 11, and the time starts at 12.
        const size_t time_at = line.find(' ', line.find(' ', 3) + 1) + 1;
        int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + time_at, "%d:%d:%d:%d", &hours, &minutes, &seconds, &milliseconds), 4)
            << line;
        const long shown = ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
        EXPECT_GE(shown, calls[i].before) << line;
        EXPECT_LE(shown, calls[i].after) << line;
    }
}

TEST_F(LogCoreTest, LevelTagsAndSinkFiltering)
{
    Collected warnings;
    core.append_sink({KR_LOG_WARNING, collect, &warnings});
    const std::vector<std::pair<int, std::string>> levels = {
        {1, "XX"}, {2, "!!"}, {3, "EE"}, {4, "WW"}, {5, "II"}, {6, "DD"}, {7, "HI"}, {0, "??"}, {-3, "??"}, {8, "??"}};
    for (const auto& level : levels)
        print(level.first, "m");
    deliver();
    std::vector<std::string> tags;
    for (const auto& record : warnings.records)
        tags.push_back(record.second.substr(0, 2));
    // Levels 5 to 7 and 8 exceed the maximum; 0 and negative levels reach every sink.
    EXPECT_EQ(tags, (std::vector<std::string>{"XX", "!!", "EE", "WW", "??", "??"}));
}

TEST_F(LogCoreTest, LongMessageIsCutAt20473Characters)
{
    Collected sink;
    core.append_sink({KR_LOG_HI_DEBUG, collect, &sink});
    const std::string message(30000, 'm');
    print(KR_LOG_INFO, "%s", message.c_str());
    deliver();
    ASSERT_EQ(sink.records.size(), 1u);
    // The limit covers the whole line, prefix included, so fewer than 20473 of the 30000 letters
    // remain.
    EXPECT_EQ(sink.records[0].second.size(), 20473u);
}

TEST_F(LogCoreTest, OverflowIsReportedOnceWithTheExactCount)
{
    Collected sink;
    core.append_sink({KR_LOG_HI_DEBUG, collect, &sink});
    const std::string filler(1000, 'f');
    constexpr int kPrinted = 500;  // about 515000 bytes of records for a 409600-byte ring
    for (int i = 0; i < kPrinted; ++i)
        print(KR_LOG_INFO, "%s", filler.c_str());
    deliver();
    // Taken before the loss report arrives. The report and "after" follow, which makes the final
    // total stored + 2.
    const int stored = static_cast<int>(sink.records.size());
    print(KR_LOG_INFO, "after");
    deliver();

    std::vector<std::string> lost;
    for (const auto& record : sink.records)
        if (record.second.find("lost records") != std::string::npos)
            lost.push_back(record.second);
    ASSERT_EQ(lost.size(), 1u);
    // At about 1030 bytes each, roughly 397 records fit into 409600 bytes; the wide bounds leave
    // room for what the ring stores besides the text.
    EXPECT_GT(stored, 300);
    EXPECT_LT(stored, kPrinted);
    EXPECT_EQ(lost[0].substr(0, 3), "WW ");
    // The report must account for every missing record: with 397 stored it would say 103. Only the
    // end of the line is compared, as the thread id and time before it vary.
    const std::string expected = "korvane_log_prepare_lost_records: lost records " + std::to_string(kPrinted - stored);
    EXPECT_EQ(lost[0].substr(lost[0].size() - expected.size()), expected);
    ASSERT_EQ(sink.records.size(), static_cast<size_t>(stored) + 2);
    EXPECT_NE(sink.records.back().second.find("after"), std::string::npos);
}

TEST(LogCore, NothingIsStoredBeforeStart)
{
    // Uses its own core because the fixture's has already been started.
    LogCore core;
    struct Sink {
        static void count(const korvane_log_record* record) { ++*static_cast<int*>(record->context); }
    };
    int delivered = 0;
    core.append_sink({KR_LOG_HI_DEBUG, Sink::count, &delivered});
    auto print = [&core](const char* format, ...) {
        va_list args;
        va_start(args, format);
        core.print(KR_LOG_INFO, "f", format, args);
        va_end(args);
    };
    print("before start");
    ASSERT_TRUE(core.start_storing());
    std::atomic<bool> never_stop{false};
    // Still zero after starting and delivering: the early record was discarded, not kept for
    // later.
    core.deliver_pending(never_stop);
    EXPECT_EQ(delivered, 0);
    print("after start");
    core.deliver_pending(never_stop);
    EXPECT_EQ(delivered, 1);
}

}  // namespace

TEST_F(LogCoreTest, ForwardSinkRemovedDuringTheBacklogGetsNothingMore)
{
    Collected ordinary;
    Collected forwarded;
    core.append_sink({KR_LOG_HI_DEBUG, collect, &ordinary});
    print(KR_LOG_INFO, "kept for the backlog");
    deliver();
    // A separate function around collect: sinks are removed by function, so this names the forward
    // sink without also matching the ordinary one.
    const korvane_log_sink forward = [](const korvane_log_record* record) { collect(record); };
    core.set_forward_sink({KR_LOG_HI_DEBUG, forward, &forwarded});
    core.start_forwarding();
    // Removed before the reader handed it the backlog: its owner may be gone by then.
    void* context = nullptr;
    bool was_first = false;
    // OK because the ordinary sink is still listed; with an empty list the same removal would
    // report KR_LOG_NO_SINKS.
    EXPECT_EQ(core.remove_sink(forward, &context, &was_first), KR_LOG_OK);
    EXPECT_EQ(context, &forwarded);
    deliver();
    print(KR_LOG_INFO, "live");
    deliver();
    EXPECT_TRUE(forwarded.records.empty());
    // The ordinary sink still gets both records, so removing the forward sink cost it nothing.
    ASSERT_EQ(ordinary.records.size(), 2u);
}

// The game controller may ask for forwarding again (a new level): the backlog was handed out the
// first time and is gone, so the new forward sink joins the ordinary sinks at once.
TEST_F(LogCoreTest, ForwardingAgainAfterTheBacklogWasDeliveredReachesTheNewSink)
{
    Collected first;
    Collected second;
    const korvane_log_sink forward = [](const korvane_log_record* record) { collect(record); };
    // No sink exists yet, so this record waits in the core until forwarding hands it out.
    print(KR_LOG_INFO, "backlog");
    core.set_forward_sink({KR_LOG_HI_DEBUG, forward, &first});
    core.start_forwarding();
    // Two cycles are given to the handover before a live record is printed.
    deliver();
    deliver();
    print(KR_LOG_INFO, "live to the first");
    deliver();
    ASSERT_EQ(first.records.size(), 2u);

    void* context = nullptr;
    bool was_first = false;
    EXPECT_EQ(core.remove_sink(forward, &context, &was_first), KR_LOG_OK);
    EXPECT_EQ(context, &first);
    // Same function as before; only the context tells the second registration from the first.
    core.set_forward_sink({KR_LOG_HI_DEBUG, forward, &second});
    core.start_forwarding();
    deliver();
    print(KR_LOG_INFO, "live to the second");
    deliver();
    // Just the live record: neither the backlog nor the line already sent to the first sink is
    // replayed.
    ASSERT_EQ(second.records.size(), 1u);
    EXPECT_NE(second.records[0].second.find("live to the second"), std::string::npos);
    EXPECT_EQ(first.records.size(), 2u);
}

namespace {

// Declared separately because GCC does not accept an attribute in this position on a definition.
// There is no this to count here, so the format is argument 2.
void print_to(LogCore& core, const char* format, ...) __attribute__((format(printf, 2, 3)));
void print_to(LogCore& core, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    core.print(KR_LOG_INFO, "probe", format, args);
    va_end(args);
}

// A sink that records its lines and, for its first few calls, checks that a log call made on
// another thread meanwhile returns: a sink called while the log calls' lock is held fails that.
struct ProbingSink {
    ProbingSink(LogCore* log_core, int checks) : core(log_core), checks_left(checks) {}

    LogCore* core;
    // Limits the probes, because each one logs a record that comes back to the sinks and would
    // otherwise set off the next probe without end.
    int checks_left;
    bool a_log_call_waited = false;
    std::vector<std::string> lines;

    static void sink(const korvane_log_record* record)
    {
        auto* self = static_cast<ProbingSink*>(record->context);
        self->lines.emplace_back(record->line);
        if (self->checks_left <= 0)
            return;
        --self->checks_left;
        // The pointer is copied for the lambda, so a log call that outlasts the two seconds refers
        // to neither this frame nor the sink object.
        LogCore* core = self->core;
        if (!kr_test::finishes_within([core] { print_to(*core, "logged during a sink call"); },
                                      std::chrono::milliseconds(2000)))
            self->a_log_call_waited = true;
    }
    size_t count(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& line : lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
};

}  // namespace

// Log calls never wait for console or file output, also not while forwarding ends: the record
// the forward sink's call causes reaches the ordinary sink while the forwarding is wound up.
TEST_F(LogCoreTest, LogCallsNeverWaitForASinkWhenForwardingEnds)
{
    ProbingSink ordinary{&core, 0};
    core.append_sink({KR_LOG_HI_DEBUG, ProbingSink::sink, &ordinary});
    print(KR_LOG_INFO, "before forwarding");
    deliver();

    // Armed only now, so the probe runs on the first record this sink gets after forwarding has
    // been requested, not on the earlier delivery.
    ordinary.checks_left = 1;
    ProbingSink forward{&core, 1};
    const korvane_log_sink forward_sink = [](const korvane_log_record* record) { ProbingSink::sink(record); };
    core.set_forward_sink({KR_LOG_HI_DEBUG, forward_sink, &forward});
    core.start_forwarding();
    // A probe's record may need a further cycle to be delivered, and delivering it to the ordinary
    // sink sets off that sink's own probe.
    for (int cycle = 0; cycle < 3; ++cycle)
        deliver();

    EXPECT_FALSE(ordinary.a_log_call_waited);
    EXPECT_FALSE(forward.a_log_call_waited);
    // Each record once to each sink.
    EXPECT_EQ(forward.count("before forwarding"), 1u);
    EXPECT_EQ(ordinary.count("before forwarding"), 1u);
    // Each sink probes once at most, so there are one or two such records, and both sinks must
    // have seen the same number.
    EXPECT_EQ(forward.count("logged during a sink call"), ordinary.count("logged during a sink call"));
    EXPECT_GE(ordinary.count("logged during a sink call"), 1u);
}

TEST_F(LogCoreTest, RemovingSinksReportsAnEmptyListEvenWhenTheForwardSinkMatched)
{
    Collected forwarded;
    const korvane_log_sink forward = [](const korvane_log_record* record) { collect(record); };
    const korvane_log_sink other = [](const korvane_log_record*) {};
    bool was_first = false;
    void* context = nullptr;
    EXPECT_EQ(core.remove_sink(other, &context, &was_first), KR_LOG_NO_SINKS);

    // Only the forward sink is named; the list is empty.
    print(KR_LOG_INFO, "backlog");
    core.set_forward_sink({KR_LOG_HI_DEBUG, forward, &forwarded});
    core.start_forwarding();
    // The result speaks for the ordinary list alone. The forward sink is still found and removed,
    // its context is handed back, and was_first stays false because it was never in that list.
    EXPECT_EQ(core.remove_sink(forward, &context, &was_first), KR_LOG_NO_SINKS);
    EXPECT_EQ(context, &forwarded);
    EXPECT_FALSE(was_first);
    // Removed all the same: its owner may be gone.
    deliver();
    print(KR_LOG_INFO, "live");
    deliver();
    EXPECT_TRUE(forwarded.records.empty());

    core.append_sink({KR_LOG_HI_DEBUG, other, nullptr});
    // Nothing matches any more, but the list now holds a sink, so the result is OK.
    EXPECT_EQ(core.remove_sink(forward, &context, &was_first), KR_LOG_OK);
    // The list counts as it was before the removal, so taking out its last sink still gives OK.
    EXPECT_EQ(core.remove_sink(other, &context, &was_first), KR_LOG_OK);
    EXPECT_TRUE(was_first);
}
