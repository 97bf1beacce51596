#pragma once
// The updater program around the update engine: command line, the wait for the client to exit,
// the attempts on their own threads with the retry question, the client's restart and the exit
// code. Everything it needs of the machine comes through UpdaterMachine, so tests run it with
// fakes.
//
// Threading: run_updater on the main thread; each attempt runs on a thread of its own, started
// only after the previous one has ended. wait_for_client_exit on the main thread, or on the
// attempt's thread while the main thread waits for that attempt.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Updater/transfer.h"
#include "os/process.h"
#include "updater_questions.h"
#include "updater_window.h"

// The function name every log line of the program shows, wherever in the program it is
// written: the name the program's entry has, as the client's support tools expect it.
constexpr const char* kProgramLogName = "WinMain";

// The client's program, in the installation folder and as its process is named.
constexpr const char* kClientProgram = "korvane";

struct UpdaterMachine {
    // True while a client process runs.
    std::function<bool()> is_client_running;
    std::function<void(std::chrono::milliseconds)> sleep;
    // Opens the window with the title; it shows and follows the events it is given.
    std::function<std::unique_ptr<AbstractUpdaterWindow>(const std::string& title)> open_window;
    // Starts the program detached with exactly these arguments and these variables in its
    // environment, in the folder.
    std::function<void(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder, const kr_os::environment_variables& variables)>
        start_program;
    AbstractUpdaterQuestions* questions = nullptr;
    TransferSettings transfer;
};

// Polls the client once a second; at the fifth poll in a row that finds it, asks the user to
// close it (the question owned by the window): Retry starts the count again, anything else
// gives up (false). True once it is gone.
bool wait_for_client_exit(const UpdaterMachine& machine, NativeWindowHandle owner);

// The program's run after logging and the watchdog are up; returns the exit code.
int run_updater(int argc, const char* const* argv, const UpdaterMachine& machine);
