/*
 * Tests the updater inside the test process, from its command line, texts and progress counters up
 * to whole runs against the loopback service. For whole runs, UpdaterShell fills an UpdaterMachine
 * with callbacks that script the client probe and record sleeps, windows and program starts, and
 * run_with() passes it to run_updater() with the arguments. Sleeps are only added up, so waiting
 * for the client costs no real time. The client probe tests use real processes instead. Loaded
 * texts are shared by the whole process, so the unit tests that compare texts load their language
 * first.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <fstream>

#include <iostream>
#include <sstream>

#include "child_process.h"
#include "log_capture.h"
#include "os/process_list.h"
#include "poll_until.h"
#include "updater_application.h"
#include "updater_fixture.h"
#include "updater_options.h"
#include "updater_progress.h"
#include "updater_texts.h"
#include "utf8_text.h"

namespace {

using namespace std::chrono_literals;

// The vector has no terminating null pointer, so the count is the parser's only bound.
updater_options_s parse(std::vector<const char*> argv)
{
    return parse_command_line(argv.data(), static_cast<int>(argv.size()));
}

TEST(UpdaterCommandLine, OptionsAreReadAsTheClientWritesThem)
{
    // In the last case -host takes "-software" as its value, and the scan then looks at that same
    // word again as an option, which takes "s". In the second case the later of two -version
    // options wins, which gives 7.
    const struct {
        std::vector<const char*> argv;
        std::vector<std::string> expected;  // host, software, version, url, path, language
    } cases[] = {
        {{"u", "-host", "https://h/", "-software", "linux-desktop", "-version", "5", "-url", "korvane://x?a=1",
          "-path", "/opt/k", "-language", "ru"},
         {"https://h/", "linux-desktop", "5", "korvane://x?a=1", "/opt/k", "ru"}},
        {{"u", "-language", "en", "-version", "5", "-version", "7", "-software", "s"}, {"", "s", "7", "", "", "en"}},
        {{"u", "-software"}, {"", "", "", "", "", ""}},                    // an option without a value
        {{"u", "-Host", "h", "-software", "s"}, {"", "s", "", "", "", ""}},  // options match exactly
        {{"u", "-host", "-software", "s"}, {"-software", "s", "", "", "", ""}},  // values are examined too
    };
    for (const auto& c : cases) {
        const updater_options_s o = parse(c.argv);
        EXPECT_EQ(std::vector<std::string>({o.host, o.software, o.version, o.url, o.path, o.language}), c.expected);
    }
}

TEST(UpdaterTexts, RussianReplacesAllButTheCaptionOfTheCloseQuestion)
{
    load_texts("russian");
    EXPECT_EQ(get_text(UPDATER_TEXT_SUCCESS), "Обновление успешно завершено!");
    EXPECT_EQ(get_text(UPDATER_TEXT_CLOSE_CAPTION), "Korvane Updater");
    // Language names match by exact case. Russian is still loaded when the first of these is
    // tried, so an unknown name must bring English back and not just leave the texts alone.
    for (const char* language : {"Russian", "RU", "de", ""}) {
        load_texts(language);
        EXPECT_EQ(get_text(UPDATER_TEXT_SUCCESS), "Update successful!") << language;
    }
    load_texts("ru");
    load_texts("en");  // a second call starts over from English
    EXPECT_EQ(get_text(UPDATER_TEXT_LOADING_FILE), "Loading file: ");
    // Numbers outside the table give an empty text, below its start as well as past its end.
    EXPECT_EQ(get_text(20), "");
    EXPECT_EQ(get_text(-1), "");
}

TEST(UpdaterProgressState, CountersFollowTheRunsEvents)
{
    load_texts("en");
    UpdaterProgress progress;
    EXPECT_EQ(progress.snapshot().done_bytes, 0);
    // A progress event carries the current file's running count, not an increment: 200 and then
    // 500 make 500. A finished file's bytes stay in the sum, so 300 of the next file make 800. The
    // number in a FILE_DONE is not added on top, as the one carrying 1 leaves 800 in place. Kind 8
    // changes neither the count nor the text.
    const struct {
        event_update event;
        int64_t done;
        std::string status;
    } steps[] = {
        {{UPDATER_EVENT_PREPARING, 0, ""}, 0, "Preparing update ..."},
        {{UPDATER_EVENT_DOWNLOAD, 1000, ""}, 0, "Update files downloading ..."},
        {{UPDATER_EVENT_PROGRESS, 200, ""}, 200, "Update files downloading ..."},
        {{UPDATER_EVENT_PROGRESS, 500, ""}, 500, "Update files downloading ..."},
        {{UPDATER_EVENT_FILE_DONE, 500, "a.bin"}, 500, "Loading file: a.bin"},
        {{UPDATER_EVENT_PROGRESS, 300, ""}, 800, "Loading file: a.bin"},
        {{8, 5, "x"}, 800, "Loading file: a.bin"},
        {{UPDATER_EVENT_FILE_DONE, 1, std::string("bad\xff\xc3name", 9)}, 800, "Loading file: bad\uFFFD\uFFFDname"},
        {{UPDATER_EVENT_ROLLBACK, 0, ""}, 800, "Undoing changes ..."},
        {{UPDATER_EVENT_DOWNLOAD, 50, ""}, 0, "Update files downloading ..."},  // a new attempt starts empty
    };
    for (const auto& step : steps) {
        EXPECT_FALSE(progress.apply(step.event));
        EXPECT_EQ(progress.snapshot().done_bytes, step.done) << step.event.kind;
        EXPECT_EQ(progress.snapshot().status_text, step.status) << step.event.kind;
    }
    // Success is the event for which apply() returns true; the steps above, a rollback among them,
    // return false.
    EXPECT_TRUE(progress.apply({UPDATER_EVENT_SUCCESS, 0, ""}));
    EXPECT_EQ(progress.snapshot().status_text, "Update successful!");
}

TEST(UpdaterProgressState, TheBarStaysInsideItsFrameWhenSizesLie)
{
    // The inset is the unfilled width at the right: 500 of 1000 leaves 220 of 440. It must stay
    // from 0 to 440 whatever the sizes say. In the last case done times 440 would overflow 64
    // bits, so the share has to be worked out without that product.
    const struct {
        int64_t done, total;
        int inset;
    } cases[] = {
        {0, 1000, 440}, {500, 1000, 220}, {1000, 1000, 0},
        {5000, 1000, 0},    // more received than announced
        {-10, 1000, 440},   // never left of the start
        {10, 0, 440},       // nothing announced: no division by zero
        {10, -7, 440},
        {INT64_MAX / 2, INT64_MAX, 220},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_right_inset(c.done, c.total, 440), c.inset) << c.done << " of " << c.total;
}

// Questions answered from a script; what was asked is recorded.
class ScriptedQuestions final : public AbstractUpdaterQuestions {
public:
    // Answers are taken from the front, one for each question. True means Retry and false means
    // Cancel.
    std::deque<bool> close_answers, retry_answers;
    std::vector<std::string> failures;
    // Both kinds of question add their owner here, in the order they were asked.
    std::vector<NativeWindowHandle> owners;
    int close_questions = 0;
    // Runs after the failure is recorded and before the answer is given, so a test can change what
    // the service offers between two attempts.
    std::function<void()> before_retry_answer;

    bool ask_close_client(NativeWindowHandle owner) override
    {
        ++close_questions;
        owners.push_back(owner);
        return take(close_answers);
    }
    bool ask_retry(NativeWindowHandle owner, const std::string& failure) override
    {
        failures.push_back(failure);
        owners.push_back(owner);
        if (before_retry_answer)
            before_retry_answer();
        return take(retry_answers);
    }

private:
    static bool take(std::deque<bool>& answers)
    {
        // A question beyond the script is answered with Cancel, so a run that asks too often ends
        // instead of looping.
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Passes the kinds of its events to a vector that the test owns, because the window belongs to the
// run and the test reads the kinds after the run is over. The vector must outlive the window.
class RecordingWindow final : public AbstractUpdaterWindow {
public:
    // Stands for no real window; it is only compared with the owners of the questions.
    static constexpr NativeWindowHandle kHandle = 0x4200007;

    explicit RecordingWindow(std::vector<int>* kinds) : kinds_(kinds) {}
    void on_update(const event_update& event) override { kinds_->push_back(event.kind); }
    NativeWindowHandle native_handle() const override { return kHandle; }

private:
    std::vector<int>* kinds_;
};

class UpdaterShell : public UpdaterFixture {
protected:
    // Connects the machine to this fixture's members. The callbacks hold a pointer to the fixture,
    // so a copy of the machine still records here unless a test replaces the callback.
    UpdaterShell()
    {
        // Each poll uses up one: with 2 left the answers are true, true, false. The first
        // comparison keeps the counter at 0 from then on instead of letting it fall below.
        machine.is_client_running = [this] { return client_polls_left > 0 && client_polls_left-- > 0; };
        machine.sleep = [this](std::chrono::milliseconds duration) { slept += duration; };
        machine.open_window = [this](const std::string&) { return std::make_unique<RecordingWindow>(&window_kinds); };
        machine.start_program = [this](const std::string& program, const std::vector<std::string>& arguments,
                                       const std::string& folder, const kr_os::environment_variables& variables) {
            // Program and folder go into one string, so one comparison checks both and the size of
            // the list tells how often a program was started.
            started.push_back(program + " | " + folder);
            started_arguments = arguments;
            started_variables = variables;
        };
        machine.questions = &questions;
        machine.transfer = fast_transfers();
    }

    int run(std::vector<std::string> extra) { return run_with(machine, std::move(extra)); }
    int run_with(const UpdaterMachine& with, std::vector<std::string> extra)
    {
        std::vector<std::string> texts = {"KorvaneUpdater", "-host", service.address(), "-software",
                                          UpdateServicePeer::kSoftware, "-path", install.path()};
        texts.insert(texts.end(), extra.begin(), extra.end());
        std::vector<const char*> argv;
        // The loop must go by reference: argv keeps pointers into these strings, which have to
        // stay alive and unchanged until run_updater() returns.
        for (const std::string& text : texts)
            argv.push_back(text.c_str());
        return run_updater(static_cast<int>(argv.size()), argv.data(), with);
    }

    UpdateServicePeer service;
    UpdaterMachine machine;
    ScriptedQuestions questions;
    int client_polls_left = 0;
    std::chrono::milliseconds slept{0};
    std::vector<int> window_kinds;
    std::vector<std::string> started;
    std::vector<std::string> started_arguments;
    kr_os::environment_variables started_variables;
};

TEST_F(UpdaterShell, WaitingForTheClientAsksAtTheFifthPoll)
{
    // Each poll that finds the client running costs a one-second sleep unless Cancel ends the
    // wait. Five polls with Cancel at the fifth make 4 seconds. With 12 polls the questions come
    // at the fifth and the tenth, both are answered with Retry, and the thirteenth poll finds the
    // client gone after 12 seconds.
    const struct {
        int running_polls;
        std::deque<bool> answers;
        bool expected;
        int questions;
        std::chrono::seconds slept;
    } cases[] = {
        {0, {}, true, 0, 0s},            // not running: no question, no wait
        {2, {}, true, 0, 2s},            // exits within the first polls
        {5, {}, false, 1, 4s},           // runs on: asked at the fifth poll, Cancel
        {12, {true, true}, true, 2, 12s},  // Retry counts five more polls before asking again
    };
    for (const auto& c : cases) {
        // The cases share the fixture, so its counters and its script are set anew for each.
        client_polls_left = c.running_polls;
        questions.close_answers = c.answers;
        questions.close_questions = 0;
        slept = 0ms;
        EXPECT_EQ(wait_for_client_exit(machine, RecordingWindow::kHandle), c.expected) << c.running_polls;
        EXPECT_EQ(questions.close_questions, c.questions) << c.running_polls;
        EXPECT_EQ(slept, c.slept) << c.running_polls;
    }
}

TEST_F(UpdaterShell, ArgumentsAreCheckedBeforeAnyWindow)
{
    EXPECT_EQ(run_updater(0, nullptr, machine), UODATER_ARGS_IS_NULL);
    const char* none[] = {"KorvaneUpdater"};
    // With neither option given, the missing software is reported before the missing version.
    EXPECT_EQ(run_updater(1, none, machine), UPDATER_SOFTWARE_UNDEFINED);
    const char* no_version[] = {"KorvaneUpdater", "-software", "s"};
    EXPECT_EQ(run_updater(3, no_version, machine), UPDATER_VERSION_UNDEFINED);
    const char* no_software[] = {"KorvaneUpdater", "-version", "5"};
    EXPECT_EQ(run_updater(3, no_software, machine), UPDATER_SOFTWARE_UNDEFINED);
    EXPECT_TRUE(window_kinds.empty());
}

TEST_F(UpdaterShell, AFailedAttemptIsRetriedAndTheClientStartedWithTheLaunchUrlInItsEnvironment)
{
    write("a.bin", "old");
    // The first attempt gets the file in mode "404" and fails. The hook below then swaps in a list
    // that works while the retry question is open, so the second attempt can succeed within the
    // same run.
    service.serve({"5", {{"a.bin", "old"}}}, {"7", {{"a.bin", "new", "404"}}});
    questions.retry_answers = {true};
    questions.before_retry_answer = [this] { service.serve({"5", {{"a.bin", "old"}}}, {"7", {{"a.bin", "new"}}}); };
    // The blank and the words after it look like further options. They must reach the client as
    // part of the one value and not turn into arguments.
    const std::string url = "korvane://play?token=SECRET-T&password=SECRET-P&game=7 -m --evil";
    LogCapture log;
    EXPECT_EQ(run({"-version", "5", "-url", url}), UPDATER_SUCCEEDED);
    EXPECT_EQ(read("a.bin"), "new");
    ASSERT_EQ(questions.failures.size(), 1u);
    EXPECT_NE(questions.failures[0].find("Response code: 404"), std::string::npos);
    EXPECT_EQ(window_kinds.front(), UPDATER_EVENT_PREPARING);
    EXPECT_EQ(window_kinds.back(), UPDATER_EVENT_SUCCESS);
    EXPECT_EQ(started, std::vector<std::string>({install.path() + "/korvane | " + install.path()}));
    // Every local user could read it among the client's arguments.
    EXPECT_TRUE(started_arguments.empty());
    // The comparison is of the whole set, so the launch URL has to arrive unchanged and no other
    // variable may be added.
    EXPECT_EQ(started_variables, (kr_os::environment_variables{{"KORVANE_LAUNCH_URL", url}}));
    log.flush();
    EXPECT_TRUE(log.matching("SECRET").empty());
    EXPECT_EQ(log.matching("WinMain: Starting " + install.path()).size(), 1u);
    // One line for each attempt, the failed one and the retried one, while the start above is
    // logged once for the run.
    EXPECT_EQ(log.matching("WinMain: Waiting for updating thread finished.").size(), 2u);
    // The retry question is owned by the updater's window.
    EXPECT_EQ(questions.owners, std::vector<NativeWindowHandle>({RecordingWindow::kHandle}));
}

TEST_F(UpdaterShell, CancelAndARunningClientEndTheProgram)
{
    // Two empty lists make the attempt fail. No retry answer is scripted, so the question counts
    // as cancelled and the run ends with the failure code.
    service.serve({"5", {}}, {"7", {}});
    EXPECT_EQ(run({"-version", "5", "-url", "korvane://x?token=1"}), UPDATER_UPDATE_FAILED);
    EXPECT_EQ(questions.failures, std::vector<std::string>({"There are no files for update!"}));

    // Far more polls than the five before the question, so the client is still running when the
    // unscripted question is answered with Cancel.
    client_polls_left = 100;
    // The first run's retry question left an owner here, which would spoil the comparison below.
    questions.owners.clear();
    EXPECT_EQ(run({"-version", "5"}), UPDATER_CLIENT_STILL_RUNNING);
    // Covers both runs: the failed one did not start the client either, although it had a launch
    // URL.
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(questions.owners, std::vector<NativeWindowHandle>({RecordingWindow::kHandle}));
}

TEST_F(UpdaterShell, TheClientIsNotStartedWithoutAUsableLaunchUrl)
{
    // The file is the same on disk and in both lists, so the run succeeds with nothing to change
    // and only the launch URL decides about the start.
    write("a.bin", "same");
    service.serve({"5", {{"a.bin", "same"}}}, {"7", {{"a.bin", "same"}}});
    for (const char* url : {"", "-m"}) {
        EXPECT_EQ(run({"-version", "5", "-url", url}), UPDATER_SUCCEEDED) << url;
        EXPECT_TRUE(started.empty()) << url;
    }
}

TEST_F(UpdaterShell, ASecondUpdaterOnTheSameInstallationEndsAtOnce)
{
    write("a.bin", "old");
    const std::string release(60000, 'n');
    ServedFile slow{"a.bin", release, "throttle"};
    slow.bytes_per_second = 30000;  // two seconds in its download
    service.serve({"5", {{"a.bin", "old"}}}, {"7", {slow}});
    LogCapture log;
    // Runs on its own thread so that the second updater can start meanwhile. The future from
    // std::async waits in its destructor, so even a failed assertion below does not destroy the
    // fixture under a run in progress.
    std::future<int> first = std::async(std::launch::async, [this] { return run({"-version", "5"}); });
    std::optional<std::string> request;
    // Requests for the lists are passed over until the first GET, which shows that the first run
    // has reached its download. A fixed delay could be too short or outlast the two seconds.
    while ((request = service.next_request(10s)) && request->rfind("GET ", 0) != 0) {
    }
    ASSERT_TRUE(request) << "the first updater did not start its download";

    // Its own window, so that nothing of the first run's is touched.
    std::vector<int> second_window;
    // The copy shares the fixture's other callbacks with the run on the other thread.
    // client_polls_left is 0 here, so its probe reads the counter without changing it from two
    // threads.
    UpdaterMachine second = machine;
    second.open_window = [&second_window](const std::string&) {
        return std::make_unique<RecordingWindow>(&second_window);
    };
    EXPECT_EQ(run_with(second, {"-version", "5"}), UPDATER_ALREADY_RUNNING);
    // The second updater is turned away before it opens a window.
    EXPECT_TRUE(second_window.empty());
    // Waits for the first run to end, so the file is complete when it is read and the lock is free
    // for the last run.
    EXPECT_EQ(first.get(), UPDATER_SUCCEEDED);
    EXPECT_EQ(read("a.bin"), release);
    log.flush();
    EXPECT_EQ(log.matching("WinMain: Another updater is running on " + install.path()).size(), 1u);
    // The lock goes with the run that held it.
    EXPECT_EQ(run_with(second, {"-version", "5"}), UPDATER_SUCCEEDED);
}

TEST_F(UpdaterShell, AClientStartedDuringTheUpdateIsWaitedForBeforeTheFilesChangeAndTheRestart)
{
    // In the first case the opening poll says false, three polls before the renames say true and
    // cost 3 seconds, the next says false, and so does the one before the restart. In the second
    // case the fifth true before the renames brings the question, and Cancel leaves the old file.
    // In the third the renames are already done when Cancel comes, so the run counts as a success
    // but does not start the client.
    const struct {
        const char* when;
        std::deque<bool> running;  // the answers of the client probe, poll by poll
        std::deque<bool> close_answers;
        int code;
        const char* file_after;
        size_t started;
        std::chrono::seconds slept;
    } cases[] = {
        // Polls: once at the start, then before the renames, then before the restart.
        {"closed again before the renames", {false, true, true, true, false, false}, {}, UPDATER_SUCCEEDED, "new", 1,
         3s},
        {"kept running at the renames", {false, true, true, true, true, true}, {false}, UPDATER_CLIENT_STILL_RUNNING,
         "old", 0, 4s},
        {"started after the renames", {false, false, true, true, true, true, true}, {false}, UPDATER_SUCCEEDED, "new",
         0, 4s},
    };
    std::deque<bool> running;
    // Takes one scripted answer for each poll; past the end of the script the client counts as not
    // running.
    machine.is_client_running = [&running] {
        const bool answer = !running.empty() && running.front();
        if (!running.empty())
            running.pop_front();
        return answer;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // An earlier case may have left the new content, so each starts again from the old file.
        write("a.bin", "old");
        service.serve({"5", {{"a.bin", "old"}}}, {"7", {{"a.bin", "new"}}});
        running = c.running;
        questions.close_answers = c.close_answers;
        questions.failures.clear();
        started.clear();
        slept = 0ms;
        EXPECT_EQ(run({"-version", "5", "-url", "korvane://play?game=1"}), c.code);
        EXPECT_EQ(read("a.bin"), c.file_after);
        EXPECT_EQ(started.size(), c.started);
        EXPECT_EQ(slept, c.slept);
        // Cancelling the wait for the client is not a failed attempt, so no retry question may
        // follow it.
        EXPECT_TRUE(questions.failures.empty()) << "the user was asked to retry";
        // Leftover answers would mean that the run polled less often than the case describes.
        EXPECT_TRUE(running.empty()) << running.size() << " polls left";
    }
}

TEST(UpdaterTerminalQuestions, AnswersAreReadFromStandardInput)
{
    load_texts("en");
    // The two questions treat an unclear answer differently: "maybe" counts as Cancel when asked
    // to close the client, but as Retry after a failure. Without any input both are cancelled.
    const struct {
        std::string input;
        bool close_client;  // answer to the close-the-client question
        bool retry;         // answer to the retry question
    } cases[] = {
        {"retry\n", true, true}, {"R\n", true, true}, {"cancel\n", false, false}, {"C", false, false},
        {"", false, false},  // no input left: Cancel, so an unwatched run ends
        {"maybe\n", false, true},
    };
    for (const auto& c : cases) {
        for (const bool retry_question : {false, true}) {
            std::istringstream input(c.input);
            std::ostringstream output;
            // Setting a stream's buffer also clears its error state, so the end of input reached
            // in one case does not carry over to the next.
            std::streambuf* const old_input = std::cin.rdbuf(input.rdbuf());
            std::streambuf* const old_output = std::cout.rdbuf(output.rdbuf());
            TerminalQuestions questions;
            const bool answer = retry_question ? questions.ask_retry(0, "boom") : questions.ask_close_client(0);
            // Restored before the checks, so that their messages reach the real output and the
            // global streams do not keep pointers to buffers that end with this pass.
            std::cin.rdbuf(old_input);
            std::cout.rdbuf(old_output);
            EXPECT_EQ(answer, retry_question ? c.retry : c.close_client) << c.input;
            EXPECT_NE(output.str().find(retry_question ? "Error: \"boom\"" : "Please close the Korvane application."),
                      std::string::npos);
        }
    }
}

TEST(UpdaterClientProbe, FindsAProgramByItsNameIgnoringCase)
{
    TempFolder folder;
    // A copy of sleep under a name of its own, so that no other process on the machine is likely
    // to match. The mixed case lets the lower-case and upper-case queries below test the
    // comparison.
    const std::string program = folder.path() + "/KrProbeSleeper";
    ASSERT_EQ(run_command({"/bin/cp", "/bin/sleep", program}).exit_status, 0);
    EXPECT_FALSE(kr_os::is_process_running("krprobesleeper"));
    {
        ChildProcess sleeper({program, "30"});
        // The new program needs a moment before it shows up under its name, hence the polling.
        EXPECT_TRUE(kr_test::poll_until([] { return kr_os::is_process_running("krprobesleeper"); }, {}, 5s, 10ms));
        // A name that is merely the beginning of the process's name must not match.
        EXPECT_FALSE(kr_os::is_process_running("krprobesleepe"));
    }
    EXPECT_TRUE(kr_test::poll_until([] { return !kr_os::is_process_running("KRPROBESLEEPER"); }, {}, 5s, 10ms));
}

// A child process that takes a command name (and, when given, another user's id) and waits
// until the test lets it end; it stays a zombie from then until it is reaped.
class ProbeChild {
public:
    ProbeChild(const char* name, int user_id)
    {
        int release[2];
        // Close-on-exec keeps both ends out of programs started by other code in this process; an
        // inherited write end would keep the pipe open after end(). If the pipe fails, both
        // members stay -1 and the destructor has nothing to do.
        if (pipe2(release, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe in the child of a threaded process.
            close(release[1]);
            // The user changes before the name does, so whoever sees the new name can rely on the
            // new user id. A failed change ends the child without the name ever appearing.
            if (user_id >= 0 && setresuid(user_id, user_id, user_id) != 0)
                _exit(1);
            prctl(PR_SET_NAME, name);
            char byte;
            // Blocks until the parent closes the write end, which makes read() return 0. The child
            // has closed its own copy of that end, or this would never happen. A signal only
            // restarts the wait.
            while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // Leaves without running the exit handlers and flushing the buffers copied from the
            // test process.
            _exit(0);
        }
        close(release[0]);
        release_fd_ = release[1];
    }
    ~ProbeChild()
    {
        // Must come before waitpid(), which would otherwise wait for a child that is itself
        // waiting for the pipe to close.
        end();
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }

    void end()
    {
        // The test may have called end() already, and the destructor calls it again. The -1 below
        // prevents a second close, which could hit a descriptor reused in the meantime.
        if (release_fd_ >= 0)
            close(release_fd_);
        release_fd_ = -1;
    }
    std::string proc_file(const char* name) const
    {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/" + name);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    bool is_zombie() const
    {
        const std::string stat = proc_file("stat");
        // The state follows the name in parentheses, as in "123 (krprobezombie) Z 1". The search
        // runs from the end because a name may itself contain a closing parenthesis.
        const size_t end_of_name = stat.rfind(')');
        return end_of_name != std::string::npos && stat.compare(end_of_name, 4, ") Z ") == 0;
    }

private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
};

TEST(UpdaterClientProbe, AClientThatHasEndedOrBelongsToAnotherUserIsNotRunning)
{
    {
        // A negative id leaves the user unchanged, so the probe has to find this child while it
        // lives.
        ProbeChild client("krprobezombie", -1);
        ASSERT_TRUE(kr_test::poll_until([] { return kr_os::is_process_running("krprobezombie"); }, {}, 5s, 10ms));
        client.end();
        // The child is not reaped before the destructor runs, so it remains a zombie for the check
        // that follows.
        ASSERT_TRUE(kr_test::poll_until([&] { return client.is_zombie(); }, {}, 5s, 10ms));
        EXPECT_FALSE(kr_os::is_process_running("krprobezombie"));
    }
    if (getuid() != 0)
        GTEST_SKIP() << "only root can start a process of another user";
    ProbeChild other("krprobeother", 65534);
    // Waits on /proc instead of the probe: the probe is expected to say false, which it would also
    // say before the child has taken its name.
    ASSERT_TRUE(kr_test::poll_until([&] { return other.proc_file("comm") == "krprobeother\n"; }, {}, 5s, 10ms));
    EXPECT_FALSE(kr_os::is_process_running("krprobeother"));
}

TEST(UpdaterRetryQuestion, ShowsOnlyTheStartOfALongFailureText)
{
    load_texts("en");
    const auto shown = [](const std::string& failure) {
        const std::string message = retry_question_message(failure);
        // Skips the eight characters of the opening words and quote; the closing quote is searched
        // from the end, so quotes inside the failure text do not cut it short.
        const size_t start = message.find("Error: \"") + 8;
        return message.substr(start, message.rfind("\"\n") - start);
    };
    const std::string line = "Curl error: (22) HTTP response code said error\n";
    std::string eight_lines, nine_lines;
    for (int i = 0; i < 8; ++i)
        eight_lines += "line " + std::to_string(i) + "\n";
    nine_lines = eight_lines + "line 8";
    // The limits are 8 lines and 400 characters. The ninth line gives way to an ellipsis in place
    // of the last line break. Characters are counted, not bytes: 300 letters, 50 replacement
    // characters and "tail" make 354 and stay whole, though they take 454 bytes. After 399 letters
    // only the first Cyrillic one still fits.
    const struct {
        std::string failure;
        std::string shown;
    } cases[] = {
        {line, line},
        {eight_lines, eight_lines},
        {nine_lines, eight_lines.substr(0, eight_lines.size() - 1) + "…"},
        {std::string(400, 'x'), std::string(400, 'x')},
        {std::string(401, 'x'), std::string(400, 'x') + "…"},
        {std::string(300, 'x') + std::string(50, '\xff') + "tail",  // cut between whole characters
         std::string(300, 'x') + [] { std::string r; for (int i = 0; i < 50; ++i) r += "\uFFFD"; return r; }() +
             "tail"},
        {std::string(399, 'x') + "Загрузка", std::string(399, 'x') + "З…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.failure), c.shown) << c.failure.substr(0, 40);

    // The service's answer may carry a megabyte of line breaks into the text.
    std::string flood;
    for (int i = 0; i < 200000; ++i)
        flood += "x\n";
    // Two hundred thousand lines must shrink to under 1000 bytes, the question's own words
    // included.
    EXPECT_LT(retry_question_message(flood).size(), 1000u);
}

TEST(UpdaterUtf8, InvalidBytesBecomeReplacementCharacters)
{
    // Each byte that is not part of a valid sequence gets its own replacement character, so the
    // two bytes of a sequence cut short give two and the three of a surrogate give three.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"Загрузка", "Загрузка"},
        {std::string("a\x80z", 3), "a\uFFFDz"},
        {"\xc0\xaf", "\uFFFD\uFFFD"},          // overlong
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xe2\x82", "\uFFFD\uFFFD"},          // cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_replacement_characters(c.in), c.out);
}

}  // namespace
