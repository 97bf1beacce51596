#pragma once
// Holds the session back while the input devices the launch requires are missing: a modal
// names the devices to connect, with one Quit button. Each time the host reports a device
// change (host command 5) the requirement is checked again; once it is met the state posts
// PLAYERMSG_CANSTART and the Player starts the session.
// Player thread only.

#include <cstdint>
#include <string>

#include "player/states/abstract_player_state.h"

struct kr_args;
struct kr_input_devices;
class PlayerGUI;

class PlayerStateWaitForInputDevices final : public AbstractPlayerState {
public:
    static constexpr int kCommandQuit = 10;
    static constexpr int kButtonSetQuit = 11;
    static constexpr int kIconDevices = 4;
    static constexpr size_t kTitleLimit = 511;

    // The GUI outlives the state.
    PlayerStateWaitForInputDevices(StateHost* host, PlayerGUI& gui, const kr_args& args);

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    bool processPlayerCommand(const kr_player_command& command, kr_player_io& io) override;
    PlayerStateId id() const override { return PlayerStateIdWaitForInputDevices; }

    const std::string& title() const { return mTitle; }

private:
    PlayerGUI& mGui;
    std::string mTitle;
    std::string mText;
    // PLAYERMSG_CANSTART is in the pool: later device reports (several may come in one step)
    // must not start the session again.
    bool mStartPosted = false;
};

// "keyboard OR gamepad": the devices of the mask, in the order keyboard and mouse, keyboard,
// mouse, gamepad, each after the first preceded by the language's "or".
std::string requiredDevicesText(const PlayerGUI& gui, uint8_t device_mask);
// The header text with the device list in place of its "%s", at most kTitleLimit characters.
std::string connectDevicesTitle(const std::string& header, const std::string& devices);
