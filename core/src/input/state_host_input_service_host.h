#pragma once
// The input service's host over the Player's StateHost: the links report to the Player,
// failures and the game's clipboard text travel as thread messages into its pool, and the
// statistics go to the Player's session statistics.
//
// Threading: as InputServiceHost.

#include <memory>

#include "input/input_service_host.h"
#include "player/state_host.h"

class AbstractInputService;

class StateHostInputServiceHost final : public InputServiceHost {
public:
    explicit StateHostInputServiceHost(StateHost& host) : host_(host) {}

    SessionHost& linkHost() override { return host_; }
    void raiseBehaviorException(const BehaviorException& exception, bool critical) override;
    void inputLinkLost() override;
    void postInputError(const std::string& text) override;
    void setInputStreamDisconnectedSent(bool sent) override { host_.setInputStreamDisconnectedSent(sent); }
    void updateInputFlushInterval(uint64_t microseconds) override;
    void updateInputFlushCounts(uint32_t bytes, uint32_t count) override;
    void updateInputStreamStatistics(const jx::network::protocol::InputStats& stats) override;
    bool setHostClipboard(std::string text) override;

private:
    StateHost& host_;
};

// The Player's input service (for PlayerComponents::createInputService).
std::unique_ptr<AbstractInputService> createPlayerInputService(StateHost& host);
