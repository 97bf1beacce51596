#pragma once
// The experiment's hot key and its offer screen.
//
// The hot-key processing (once per step, before the snapshot goes to the game) asks
// takeSubscriptionHotkey whether Left Ctrl + F3 belongs to the experiment in this step; when it
// answers true, both keys were cleared from the snapshot and the offer screen was opened or
// closed. Player thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "player/states/abstract_player_state.h"

struct kr_input_state;
class hotkey_change_subscription;

namespace subscription_hotkey {
constexpr uint32_t kLeftCtrlKey = 29;
constexpr uint32_t kF3Key = 61;
}  // namespace subscription_hotkey

// Counts only while the experiment is active and the game (or the offer itself) is on screen;
// otherwise the keys stay in the snapshot and reach the game.
bool takeSubscriptionHotkey(hotkey_change_subscription& experiment, StateHost& host, PlayerStateId current,
                            kr_input_state& input);

// The offer of the weekly tariff: buying opens its purchase page and ends the session; closing
// returns to the game.
class player_state_subscription_hotkey final : public AbstractPlayerState {
public:
    enum Command : int32_t { kClose = 0, kBuy = 1 };

    player_state_subscription_hotkey(StateHost* host, std::string week_tariff, bool russian_site);

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    PlayerStateId id() const override { return PlayerStateIdSubscriptionHotkey; }

private:
    const std::string mWeekTariff;
    const bool mRussianSite;
};
