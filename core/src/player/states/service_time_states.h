#pragma once
// The notices the game controller brings up when the user's play time or subscription runs
// out, each built from the server's message, which also supplies every text and caption:
// - PlayerStateTrialTime: the trial is over; continue once the server allows it, or quit;
// - PlayerStateGameTime: the paid game time is over; buy an hour, extend, or pick a tariff;
// - PlayerStateSubscriptionLimit: the subscription's limit is reached; pay on to continue;
// - PlayerStateSubscriptionExpired: the subscription ran out; pay, or pick another.
// The service's answers to the user's choice arrive as thread messages.
//
// Player thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "network.server-client.pb.h"
#include "player/states/service_notice_state.h"

class PlayerStateTrialTime final : public ServiceNoticeState {
public:
    enum Command : int32_t { kOk = 1, kContinue = 9, kExit = 10 };

    PlayerStateTrialTime(StateHost* host, const jx::network::protocol::sc::TrialTimeFinish& message);

    void activate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    bool processMessage(kr_context* context, const ThreadMessageBase& message) override;
    PlayerStateId id() const override { return PlayerStateIdTrialTime; }

private:
    void showNotice(int32_t button_set, const std::vector<std::string>& captions);
    void exit();

    TextBlock mTitle{TextBlock::kCentre};
    TextBlock mText{TextBlock::kCentre};
    std::vector<std::string> mCaptions;
    // Until the server's PLAYERMSG_TRIAL_GAME_CONTINUE the continue button is disabled; a
    // command 9 from elsewhere (a hot key) is not a way round it.
    bool mContinueAllowed = false;
};

class PlayerStateGameTime final : public ServiceNoticeState {
public:
    enum Command : int32_t { kRenew = 1, kSelectSoftly = 13, kSelectAtOnce = kPaymentPageCommand };

    PlayerStateGameTime(StateHost* host, const jx::network::protocol::sc::GamePlayEnd& message);

    void activate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    bool processMessage(kr_context* context, const ThreadMessageBase& message) override;
    PlayerStateId id() const override { return PlayerStateIdGameTime; }

private:
    std::string selectSubscriptionUrl() const;

    ModalMessage mModal;
    const std::string mSelectSubscriptionUrl;
    const bool mExtensionOffered;
};

class PlayerStateSubscriptionLimit final : public ServiceNoticeState {
public:
    enum Command : int32_t { kContinue = 9 };
    enum class PaymentMode : uint8_t { Offered = 0, NotOffered = 1, Failed = 2 };

    PlayerStateSubscriptionLimit(StateHost* host, const jx::network::protocol::sc::SubscriptionLimitTimeExpired& message);

    void activate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    bool processMessage(kr_context* context, const ThreadMessageBase& message) override;
    PlayerStateId id() const override { return PlayerStateIdSubscriptionLimit; }

private:
    const jx::network::protocol::sc::SubscriptionLimitTimeExpired mMessage;
    ModalMessage mModal;
    PaymentMode mPaymentMode;
};

class PlayerStateSubscriptionExpired final : public ServiceNoticeState {
public:
    enum Command : int32_t { kContinue = 9, kSelectSoftly = 13, kSelectAtOnce = kPaymentPageCommand };

    PlayerStateSubscriptionExpired(StateHost* host, const jx::network::protocol::sc::SubscriptionExpired& message);

    void activate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    bool processMessage(kr_context* context, const ThreadMessageBase& message) override;
    PlayerStateId id() const override { return PlayerStateIdSubscriptionExpired; }

private:
    const jx::network::protocol::sc::SubscriptionExpired mMessage;
    bool mPaymentFailed = false;
};
