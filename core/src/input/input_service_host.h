#pragma once
// What the input service needs of the Player, and nothing more: the host of its two input
// links, the session errors and link losses it reports, the statistics it feeds and the
// clipboard text it hands to the user's machine.

#include <cstdint>
#include <string>

class BehaviorException;
class SessionHost;
namespace jx::network::protocol {
class InputStats;
}

class InputServiceHost {
public:
    virtual ~InputServiceHost() = default;

    // What the input links report to (their failures, the thread messages they post).
    virtual SessionHost& linkHost() = 0;

    // Any thread. The server refused the link during its initialisation (M_ERROR).
    virtual void raiseBehaviorException(const BehaviorException& exception, bool critical) = 0;
    // Any thread. The link could not be set up (the connection closed, or the server never
    // finished the initialisation): handled as a lost input stream.
    virtual void inputLinkLost() = 0;
    // Any thread. A failure on the "Input receive" thread, to be handled on the player thread.
    virtual void postInputError(const std::string& text) = 0;
    // The caller of Connect: a new link may report its loss again.
    virtual void setInputStreamDisconnectedSent(bool sent) = 0;

    // Player thread: the input statistics.
    virtual void updateInputFlushInterval(uint64_t microseconds) = 0;
    virtual void updateInputFlushCounts(uint32_t bytes, uint32_t count) = 0;
    virtual void updateInputStreamStatistics(const jx::network::protocol::InputStats& stats) = 0;
    // Player thread: the game's clipboard text for the user's clipboard
    // (PLAYERMSG_SET_HOST_CLIPBOARD). False when it could not be queued.
    virtual bool setHostClipboard(std::string text) = 0;
};
