/*
 * Compares two device records slot by slot and yields one change for each device whose presence
 * differs, so equal records give an empty list.
 */
#include "input_device_watch.h"

#include "kr_player_step.h"

namespace {

bool Present(uint8_t flag)
{
    // A flag that goes from 0 to 2 is still absent and yields no change.
    return flag == 1;
}

}  // namespace

std::vector<InputDeviceChange> InputDeviceChanges(const kr_input_devices& before, const kr_input_devices& now)
{
    std::vector<InputDeviceChange> changes;
    if (Present(before.keyboard) != Present(now.keyboard))
        changes.push_back({KR_CMD_INPUT_EVENT_KEYBOARD, Present(now.keyboard) ? 1 : 0, "Keyboard"});
    if (Present(before.mouse) != Present(now.mouse))
        changes.push_back({KR_CMD_INPUT_EVENT_MOUSE, Present(now.mouse) ? 1 : 0, "Mouse"});
    // Plugging in and pulling out gamepad 2 both give argument 2.
    for (int32_t gamepad = 0; gamepad < static_cast<int32_t>(KR_INPUT_GAMEPAD_COUNT); ++gamepad)
        if (Present(before.gamepads[gamepad].present) != Present(now.gamepads[gamepad].present))
            changes.push_back({KR_CMD_INPUT_EVENT_GAMEPAD, gamepad, "Gamepad"});
    return changes;
}
