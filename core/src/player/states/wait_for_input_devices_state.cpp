/*
 * Builds a modal that names the missing input devices and waits for either Quit or a device report
 * that meets the requirement. Both texts are composed once in the constructor, and activation only
 * lays them out. Device reports arrive as player commands, and the first one that satisfies the
 * mask posts the start message, while Quit asks the host for a null next state.
 */
#include "player/states/wait_for_input_devices_state.h"

#include "desktop/kr_args.h"
#include "kr_player_step.h"
#include "logger/logger.h"
#include "player/input_device_requirement.h"
#include "player/player_messages.h"
#include "player/state_host.h"
#include "ui/player_gui.h"
#include "ui/text_block.h"

namespace {

constexpr int kAlignCentre = 3;
constexpr uint32_t kTextColour = 0xffffffff;
constexpr int kCloseModalCommand = 1;

}  // namespace

std::string requiredDevicesText(const PlayerGUI& gui, uint8_t device_mask)
{
    // The order of this table is the order of the names in the title, whatever the mask looks
    // like. Every entry is tested by itself, so several can appear.
    const std::pair<uint8_t, GUIText> devices[] = {
        {KR_DEVICE_KEYBOARD_AND_MOUSE, GUIText::E_MOUSE_AND_KEYBOARD_REQUIRED},
        {KR_DEVICE_KEYBOARD, GUIText::E_KEYBOARD_REQUIRED},
        {KR_DEVICE_MOUSE, GUIText::E_MOUSE_REQUIRED},
        {KR_DEVICE_GAMEPAD, GUIText::E_GAMEPAD_REQUIRED},
    };
    std::string list;
    for (const auto& [bit, text] : devices) {
        if ((device_mask & bit) == 0)
            continue;
        // The separator goes before every name but the first, so one device gives its bare name
        // and an empty mask gives an empty string.
        if (!list.empty())
            list += " " + gui.text(GUIText::OR) + " ";
        list += gui.text(text);
    }
    return list;
}

std::string connectDevicesTitle(const std::string& header, const std::string& devices)
{
    // The header comes from a language file: only its one "%s" is filled in, nothing else in it
    // is read as a format.
    std::string title = header;
    // With the header "Connect: %s" and the list "mouse", the slot is found at 9 and the title
    // becomes "Connect: mouse". A header without the slot is kept unchanged and the list is
    // dropped.
    const size_t slot = title.find("%s");
    if (slot != std::string::npos)
        title.replace(slot, 2, devices);
    // The limit applies after the list is filled in, so a long list can push the end of the header
    // out.
    if (title.size() > PlayerStateWaitForInputDevices::kTitleLimit)
        title.resize(PlayerStateWaitForInputDevices::kTitleLimit);
    return title;
}

PlayerStateWaitForInputDevices::PlayerStateWaitForInputDevices(StateHost* host, PlayerGUI& gui, const kr_args& args)
    : AbstractPlayerState(host), mGui(gui)
{
    // The mask is read from the arguments here only for the title. The later check takes it again
    // from the step's own arguments.
    mTitle = connectDevicesTitle(gui.text(GUIText::E_CONNECT_INPUT_DEVICE_HDR),
                                 requiredDevicesText(gui, args.input_device_mask));
    mText = gui.text(GUIText::E_CONNECT_INPUT_DEVICE);
    KR_LOG(KR_LOG_DEBUG, "header: %s", mTitle.c_str());
    KR_LOG(KR_LOG_DEBUG, "message: %s", mText.c_str());
}

void PlayerStateWaitForInputDevices::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Entering state");
    TextBlock title(kAlignCentre);
    title.add(TextSpan(mTitle, mGui.fontBlack21(), kTextColour));
    TextBlock text(kAlignCentre);
    text.add(TextSpan(mText, mGui.fontBold13(), kTextColour));
    mHost->showModalMessage(context.context, title, text, kButtonSetQuit, kIconDevices, {}, std::string());
    KR_LOG(KR_LOG_DEBUG, "Entered state");
}

void PlayerStateWaitForInputDevices::deactivate(const PlayerStateContext& /*context*/)
{
    KR_CHECK_THREAD(mPlayerThread);
    mGui.onCommand(kCloseModalCommand);  // closes the modal; the command comes back here, ignored
    KR_LOG(KR_LOG_DEBUG, "Leaved state");
}

void PlayerStateWaitForInputDevices::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    // Other commands are ignored, among them the close command 1 that deactivate sends through the
    // GUI.
    if (command == kCommandQuit)
        mHost->setNextState(nullptr);
}

bool PlayerStateWaitForInputDevices::processPlayerCommand(const kr_player_command& command, kr_player_io& io)
{
    KR_CHECK_THREAD(mPlayerThread);
    // Checked only when the host reports a change; a post that does not fit is sent again at
    // the next report.
    if (command.type == KR_PLAYER_CMD_INPUT_EVENT && !mStartPosted &&
        !isInputDeviceMissing(io.args.input_device_mask, io.input_devices))
        mStartPosted = mHost->pool().post<CanStartMessage>();
    // The answer is the same for every command, whether or not it led to a start message.
    return true;
}
