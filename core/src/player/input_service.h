#pragma once
// What the Player asks of the input link's service (InputService, built with the input link).
// Player thread, except where a call says otherwise; requestConnectStop: any thread.

#include <cstdint>
#include <string>

struct kr_input_devices;
struct kr_input_state;

class AbstractInputService {
public:
    virtual ~AbstractInputService() = default;

    // The "Player initialization" or "Reconnect input stream" thread: opens the input link and
    // runs its set-up; returns when it ended (done, stopped, failed). allow_udp offers UDP.
    virtual void Connect(int32_t token, const std::string& host, uint16_t port, bool allow_udp) = 0;
    // One step: the snapshot's events go to the game server.
    virtual void step(const kr_input_state& state, const kr_input_devices& devices) = 0;
    // Any thread: the working link delivered data (always, once it works over TCP).
    virtual bool hasReceivedData() const = 0;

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
