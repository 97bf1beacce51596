#pragma once
// Recording stand-ins for what the player thread and the container talk to.

#include <mutex>
#include <string>
#include <vector>

#include "player_container.h"
#include "player_platform.h"
#include "player_window_link.h"

// The calls a fake was asked to make, one line each; written on any thread.
class CallRecorder {
public:
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Records every call as a line such as "inactive"; the step answers from a script.
class ScriptedPlatform : public PlayerPlatform, public CallRecorder {
public:
    bool create_succeeds = true;
    std::vector<int> step_results;  // then KR_PLAYER_STEP_STOP
    bool render_after_step = true;
    kr_input_devices devices{};  // what the listener reports; tests change it between steps
    // Called inside each step with the block, to leave output commands.
    std::function<void(kr_player_io&)> during_step;

    bool createContext(kr_context&, kr_player_io&, kr_window_handle) override
    {
        record("createContext");
        return create_succeeds;
    }
    void destroyContext(kr_context&) override { record("destroyContext"); }
    void readInputState(kr_context&, kr_input_state&) override {}
    void readInputDevices(kr_context&, kr_input_devices& out) override { out = devices; }
    void setPlayerActive(kr_context&, bool active) override { record(active ? "active" : "inactive"); }
    void beginFrame(kr_context&, bool) override {}
    void display(kr_context&) override { record("display"); }
    void resetGraphics(kr_context&) override { record("resetGraphics"); }
    int step(kr_context&, kr_player_io& io, double, bool* render) override
    {
        io.output_count = 0;
        if (during_step)
            during_step(io);
        *render = render_after_step;
        io.input_count = 0;
        record("step");
        if (steps_ >= step_results.size())
            return KR_PLAYER_STEP_STOP;
        return step_results[steps_++];
    }

private:
    size_t steps_ = 0;  // player thread only
};

// The player thread's view of the windows and the desktop, recorded.
class RecordingLink : public PlayerWindowLink, public ShellActions, public CallRecorder {
public:
    std::string clipboard;

    kr_window_handle playerWindow() override { return nullptr; }
    void quit() override { record("quit"); }
    void deactivate() override { record("deactivate"); }
    void changeScreenMode() override { record("changeScreenMode"); }
    void setSessionText(const std::string& text) override { record("session " + text); }
    std::string clipboardText() override { return clipboard; }
    void setClipboardText(const std::string& utf8) override { record("setClipboard " + utf8); }
    void reportContextFailure() override { record("reportContextFailure"); }
    void showNotice(int text_id) override { record("notice " + std::to_string(text_id)); }

    void openUrl(const std::string& url) override { record("openUrl " + url); }
    bool startConfigurator(const std::string& language, const std::string& launch_url) override
    {
        record("configurator " + language + " [" + launch_url + "]");
        return true;
    }
    void update(const std::string& address, const std::string&, const std::string&) override
    {
        record("update " + address);
    }
    void checkMachine(PlayerWindowLink&) override { record("checkMachine"); }

};

// The window system under the container, recorded; posted commands wait in a list.
class RecordingContainerWindow : public ContainerWindow {
public:
    std::string locale = "en-US";
    std::string clipboard;
    std::vector<std::string> calls;
    std::vector<int32_t> posted;
    std::vector<int32_t> arguments;

    void setFullscreen(bool fullscreen) override { calls.push_back(fullscreen ? "fullscreen" : "windowed"); }
    void setCursorCaptured(bool captured) override { calls.push_back(captured ? "capture" : "release"); }
    void bringToFront() override { calls.push_back("front"); }
    void invalidate() override { calls.push_back("invalidate"); }
    std::string keyboardLocale() override { return locale; }
    std::string clipboardText() override { return clipboard; }
    void setClipboardText(const std::string& utf8) override { calls.push_back("setClipboard " + utf8); }
    void showMessage(const std::string& caption, const std::string& text) override
    {
        calls.push_back("message " + caption + ": " + text);
    }
    void showNotice(const std::string& caption, const std::string& text) override
    {
        calls.push_back("notice " + caption + ": " + text);
    }
    kr_window_handle playerWindow() override { return nullptr; }
    void postCommand(int32_t command, int32_t argument) override
    {
        posted.push_back(command);
        arguments.push_back(argument);
    }
};
