#pragma once
// What the step participants of this folder (countdown, hot keys, drawing) ask of the Player.
// StateHostStepHost is the Player's side of it; tests hand in their own.
// Player thread only.

#include <cstdint>
#include <string>

class GuiFrame;
class hotkey_change_subscription;
struct kr_input_state;
class PlayerStatistics;
class StateHost;

class StepHost {
public:
    virtual ~StepHost() = default;

    // Null before the first step has built the GUI, and for a GUI that draws nothing.
    virtual GuiFrame* guiFrame() = 0;
    virtual void sendGAEvent(int32_t category, int32_t action) = 0;
    // Sends the pending key releases so that nothing stays pressed in the game.
    virtual void requestInputFlush() = 0;
    virtual PlayerStatistics& statistics() = 0;
    virtual const std::string& sessionText() const = 0;
    virtual int32_t buildNumber() const = 0;
    virtual const std::string& versionSuffix() const = 0;
    // UDP input is both allowed and chosen for this session.
    virtual bool udpInputsInUse() const = 0;
    // Left Ctrl + F3 of the change-subscription experiment: true when the keys were the
    // experiment's this step (they are then cleared from the snapshot).
    virtual bool takeSubscriptionHotkey(kr_input_state& input) = 0;
    virtual hotkey_change_subscription& subscriptionExperiment() = 0;
};

class StateHostStepHost final : public StepHost {
public:
    explicit StateHostStepHost(StateHost& host) : host_(host) {}

    GuiFrame* guiFrame() override;
    void sendGAEvent(int32_t category, int32_t action) override;
    void requestInputFlush() override;
    PlayerStatistics& statistics() override;
    const std::string& sessionText() const override;
    int32_t buildNumber() const override;
    const std::string& versionSuffix() const override;
    bool udpInputsInUse() const override;
    bool takeSubscriptionHotkey(kr_input_state& input) override;
    hotkey_change_subscription& subscriptionExperiment() override;

private:
    StateHost& host_;
};
