#pragma once
// The platform context's source of input: it owns the client's input record and device record,
// captures the devices once per step and hands copies of both records to the core. Capture can
// be switched off (the player window is inactive); while it is off no device event reaches the
// record, and switching it on again first drains what piled up meanwhile.
//
// Threads: everything on the player thread, which creates, starts, captures, stops and destroys
// the listener. No lock.

#include <cstdint>

#include "input/input_devices.h"
#include "input/input_state.h"

class AbstractInputListener {
public:
    AbstractInputListener();
    // Stops a listener still started (and logs that it was not stopped).
    virtual ~AbstractInputListener();
    AbstractInputListener(const AbstractInputListener&) = delete;
    AbstractInputListener& operator=(const AbstractInputListener&) = delete;

    // Initialises the devices; an exception from that passes on with the listener not started.
    void start();
    void stop();
    bool isStarted() const { return started_; }

    // The capture state asked for; it takes effect at the next getInputState. Releases every key
    // of the record at once.
    void setCaptureEnabled(bool enabled);
    bool isCapturing() const { return capturing_; }
    // A press and release of key 0 that carries the current lock-key bits to the game.
    void resendLockKeys();

    // Captures (while capturing), copies the record and starts its counters again; nothing
    // while not started. Capture failures leave as std::runtime_error.
    void getInputState(kr_input_state* destination);
    // Copies the device record; nothing while not started.
    void getInputDevices(kr_input_devices* destination) const;

    // Moves the cursor to the centre of the window's client area.
    virtual void recentreCursor() = 0;
    // Sets every key of the record up, nothing else.
    virtual void releaseAllKeys();
    // Bit 0 Scroll Lock, bit 1 Num Lock, bit 2 Caps Lock (KR_INPUT_LOCK_*).
    virtual uint8_t getLockKeys() = 0;

protected:
    virtual void initialize() = 0;
    virtual void shutdown() = 0;
    // Reads every device once; device events arrive through the derived class's handlers.
    virtual void capture() = 0;

    kr_input_state& inputState() { return input_state_; }
    kr_input_devices& inputDevices() { return input_devices_; }

private:
    bool started_ = false;
    bool capturing_ = false;          // the capture state in force
    bool capture_requested_ = false;  // the state asked for
    kr_input_state input_state_;
    kr_input_devices input_devices_;
};
