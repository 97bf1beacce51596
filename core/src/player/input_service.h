#pragma once
// What the Player asks of the input link's service (InputService, built with the input link).
// Player thread, except requestConnectStop, which any thread may call.

#include <string>

struct kr_input_devices;

class AbstractInputService {
public:
    virtual ~AbstractInputService() = default;

    // Rebuilds the device list sent at the next start of the input link.
    virtual void setDevices(const kr_input_devices& devices) = 0;
    virtual void changeLayout(const std::string& locale) = 0;
    virtual void send_clipboard_data(const std::string& text) = 0;
    virtual void setBlockSendInputs(bool block) = 0;
    // Sends the pending key releases so that nothing stays pressed in the game.
    virtual void requestFlush() = 0;
    virtual void Disconnect() = 0;
    // Ends a connect in progress on another thread.
    virtual void requestConnectStop() = 0;
};
