// The XInput user slots over SDL's game controllers, with virtual pads plugged and unplugged.

#include <gtest/gtest.h>

#include <array>

#include "sdl_input_fixture.h"
#include "xinput/xinput.h"

namespace {

constexpr uint16_t kPadVendor = 0x045E;
constexpr uint16_t kPadProduct = 0x028E;

class XInputSlotsTest : public SdlInputTest {
protected:
    static constexpr int kDevices = 3;
    static constexpr int kUnplugged = -1;

    void TearDown() override
    {
        for (int device = 0; device < kDevices; ++device)
            unplug(device);
        SdlInputTest::TearDown();
    }

    // Device 2 is a plain joystick with the pads' USB ids; the others are pads.
    void plug(int device)
    {
        const SDL_JoystickType type = device == 2 ? SDL_JOYSTICK_TYPE_UNKNOWN : SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        const int index = attachJoystick(type, SDL_CONTROLLER_BUTTON_MAX, SDL_CONTROLLER_AXIS_MAX, 0, kPadVendor,
                                         kPadProduct, "Virtual controller");
        ASSERT_EQ(SDL_IsGameController(index) == SDL_TRUE, type == SDL_JOYSTICK_TYPE_GAMECONTROLLER);
        handles_[device] = SDL_JoystickOpen(index);
        ASSERT_NE(handles_[device], nullptr) << SDL_GetError();
    }

    void unplug(int device)
    {
        SDL_Joystick*& handle = handles_[device];
        if (!handle)
            return;
        const SDL_JoystickID instance = SDL_JoystickInstanceID(handle);
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
            if (SDL_JoystickGetDeviceInstanceID(index) == instance)
                SDL_JoystickDetachVirtual(index);
        SDL_JoystickClose(handle);
        handle = nullptr;
    }

    void press(int device, bool down)
    {
        SDL_JoystickSetVirtualButton(handles_[device], SDL_CONTROLLER_BUTTON_A, down ? 1 : 0);
        SDL_JoystickUpdate();
    }

    // The slots that read the device's button A pressed, as a bit mask.
    unsigned slotsReporting(int device)
    {
        press(device, true);
        unsigned slots = 0;
        for (xinput::DWORD slot = 0; slot < xinput::XUSER_MAX_COUNT; ++slot) {
            xinput::XINPUT_STATE state;
            if (xinput::XInputGetState(slot, &state) == xinput::ERROR_SUCCESS &&
                (state.Gamepad.wButtons & xinput::XINPUT_GAMEPAD_A) != 0)
                slots |= 1u << slot;
        }
        press(device, false);
        return slots;
    }

    std::array<SDL_Joystick*, kDevices> handles_{};
};

// Whatever comes and goes, a pad's presses are read from the slot it took when it came, and a
// slot whose pad is gone reads as not connected until another pad takes it.
TEST_F(XInputSlotsTest, EveryPressIsReportedByItsOwnPadsSlot)
{
    enum Change { kPlug, kUnplug };
    const struct {
        const char* what;
        Change change;
        int device;
        std::array<int, kDevices> slot_of;  // per device after the change; kUnplugged for none
    } steps[] = {
        {"the first pad plugged", kPlug, 0, {0, kUnplugged, kUnplugged}},
        {"the second pad plugged", kPlug, 1, {0, 1, kUnplugged}},
        {"the first pad unplugged", kUnplug, 0, {kUnplugged, 1, kUnplugged}},
        {"the first pad plugged back", kPlug, 0, {0, 1, kUnplugged}},
        {"the second pad unplugged", kUnplug, 1, {0, kUnplugged, kUnplugged}},
        {"a plain joystick with the pads' USB ids", kPlug, 2, {0, kUnplugged, kUnplugged}},
        {"the second pad plugged after that joystick", kPlug, 1, {0, 1, kUnplugged}},
        {"the first pad unplugged again", kUnplug, 0, {kUnplugged, 1, kUnplugged}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change == kPlug)
            plug(step.device);
        else
            unplug(step.device);
        unsigned taken = 0;
        for (int device = 0; device < kDevices; ++device) {
            if (!handles_[device])
                continue;
            const int slot = step.slot_of[device];
            const unsigned expected = slot == kUnplugged ? 0u : 1u << slot;
            EXPECT_EQ(slotsReporting(device), expected) << "device " << device;
            taken |= expected;
        }
        for (xinput::DWORD slot = 0; slot < xinput::XUSER_MAX_COUNT; ++slot) {
            if (taken & (1u << slot))
                continue;
            xinput::XINPUT_STATE state;
            EXPECT_EQ(xinput::XInputGetState(slot, &state), xinput::ERROR_DEVICE_NOT_CONNECTED) << "slot " << slot;
        }
    }
}

}  // namespace
