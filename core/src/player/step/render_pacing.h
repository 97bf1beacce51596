#pragma once
// When the step draws, and how long it sleeps so that it does not spin while a GUI screen is up.
//
// Without a screen, an unchanged video picture is drawn again at most once per 16 ms of
// accumulated step time (a new picture is always drawn). With a screen up, every step draws and
// then sleeps so that steps are about 16 ms apart; the sleep is counted against the next step's
// time (the carry).
//
// The sleep is injected; InterruptibleSleep is the program's, which a stop request cuts short.
// Player thread only, except InterruptibleSleep::interrupt.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class PacingSleep {
public:
    virtual ~PacingSleep() = default;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
    // Any thread: ends a sleep in progress, or else the next one, at once.
    virtual void interrupt() = 0;
};

class InterruptibleSleep final : public PacingSleep {
public:
    void sleepFor(std::chrono::milliseconds duration) override;
    void interrupt() override;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;
};

class RenderPacing {
public:
    static constexpr int64_t kFrameIntervalUs = 16000;
    static constexpr double kFrameIntervalSeconds = 0.016;

    struct Frame {
        bool draw = false;                 // the layers are drawn this step
        bool redraw_last_picture = false;  // no new picture came: the last one is drawn again
        double elapsed_seconds = 0.0;      // since the last drawn frame
    };

    explicit RenderPacing(PacingSleep& sleep) : sleep_(sleep) {}

    // new_picture: the decoder drew a new picture this step (the shell's render flag).
    Frame next(double delta_seconds, bool screen_up, bool new_picture);

private:
    PacingSleep& sleep_;
    double accumulated_seconds_ = 0.0;
    int64_t carry_us_ = 0;
};
