// Joysticks and XInput pads: SDL virtual joysticks through the real layers, and a scripted
// DirectInput device for entries SDL cannot produce.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_dinput8.h"
#include "ois_joystick.h"
#include "sdl_input_fixture.h"
#include "win32/win32_input_manager.h"
#include "win32/win32_joystick.h"

using namespace dinput8;

namespace {

// One listener callback as a plain value, so that a whole capture can be compared with an expected
// list, order included.
struct PadCall {
    // The order must match the names in operator<<, which uses the kind as an index.
    enum Kind { Pressed, Released, Axis, Pov } kind;
    int index;
    int32_t value;  // the axis value or the POV direction
    bool operator==(const PadCall& other) const
    {
        return kind == other.kind && index == other.index && value == other.value;
    }
};

// Lets GoogleTest print readable calls when a comparison fails. It must stay in PadCall's
// namespace to be found.
std::ostream& operator<<(std::ostream& out, const PadCall& call)
{
    const char* kinds[] = {"pressed", "released", "axis", "pov"};
    return out << kinds[call.kind] << " " << call.index << " " << call.value;
}

// Writes down each callback in the order it arrives. Axis and POV values are copied out of the
// event during the call, so a later change within the same capture does not alter what was
// recorded.
class RecordingPad final : public OIS::JoyStickListener {
public:
    bool buttonPressed(const OIS::JoyStickEvent&, int button) override { return add({PadCall::Pressed, button, 1}); }
    bool buttonReleased(const OIS::JoyStickEvent&, int button) override { return add({PadCall::Released, button, 0}); }
    bool axisMoved(const OIS::JoyStickEvent& event, int axis) override
    {
        return add({PadCall::Axis, axis, event.state.mAxes[axis].abs});
    }
    bool povMoved(const OIS::JoyStickEvent& event, int pov) override
    {
        return add({PadCall::Pov, pov, event.state.mPOV[pov].direction});
    }
    std::vector<PadCall> calls;

private:
    bool add(const PadCall& call)
    {
        calls.push_back(call);
        // True asks the joystick to go on; false could cut the capture short and hide later calls.
        return true;
    }
};

class JoystickTest : public SdlInputTest {
protected:
    OIS::InputManagerPtr createManager() const
    {
        OIS::ParamList parameters = {{OIS::kParamWindow, std::to_string(window_id_)}};
        return OIS::InputManagerPtr(OIS::InputManager::createInputSystem(parameters));
    }

    OIS::JoyStick* createJoystick(OIS::InputManager& manager)
    {
        // Takes the next free joystick. The manager keeps ownership, so the pointer is good only
        // until the manager is reset.
        auto* joystick = static_cast<OIS::JoyStick*>(manager.createInputObject(OIS::OISJoyStick, true));
        joystick->setEventCallback(&pad_);
        return joystick;
    }

    // The joystick holds a pointer to this, so the derived fixtures reset their manager in
    // TearDown, before the members are destroyed.
    RecordingPad pad_;
};

class XInputPadTest : public JoystickTest {
protected:
    void SetUp() override
    {
        JoystickTest::SetUp();
        // Attached before the manager is created so that it gets enumerated, and with the
        // controller type, which the assertion below checks: otherwise the tests would run on the
        // plain joystick path.
        pad_index_ = attachJoystick(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_BUTTON_MAX,
                                    SDL_CONTROLLER_AXIS_MAX, 0, 0x045E, 0x028E, "Virtual controller");
        ASSERT_TRUE(SDL_IsGameController(pad_index_));
        // The test's own handle, used to press buttons and move axes from outside.
        virtual_pad_ = SDL_JoystickOpen(pad_index_);
        ASSERT_NE(virtual_pad_, nullptr);
        manager_ = createManager();
        joystick_ = createJoystick(*manager_);
        joystick_->capture();  // the rest position
        pad_.calls.clear();
    }

    void TearDown() override
    {
        // The manager and its joystick go before the SDL handle is closed and before the base
        // class shuts down; joystick_ dangles from here on.
        manager_.reset();
        SDL_JoystickClose(virtual_pad_);
        JoystickTest::TearDown();
    }

    void set(SDL_GameControllerButton button, bool down) { SDL_JoystickSetVirtualButton(virtual_pad_, button, down); }
    void set(SDL_GameControllerAxis axis, int16_t value) { SDL_JoystickSetVirtualAxis(virtual_pad_, axis, value); }
    std::vector<PadCall> capture()
    {
        // Brings the values set on the virtual pad into SDL's state; without it the capture would
        // still read the old ones. Clearing the list first means the result holds only this
        // capture's calls.
        SDL_JoystickUpdate();
        pad_.calls.clear();
        joystick_->capture();
        return pad_.calls;
    }

    int pad_index_ = -1;
    SDL_Joystick* virtual_pad_ = nullptr;
    OIS::InputManagerPtr manager_;
    OIS::JoyStick* joystick_ = nullptr;
};

TEST_F(XInputPadTest, ButtonsSticksTriggersAndHatInTheClientsNumbering)
{
    // The D-pad is not among the twelve buttons: it is the one POV. The triggers count as axes,
    // which makes six with the two sticks.
    EXPECT_EQ(joystick_->getNumberOfComponents(OIS::OIS_Button), 12);
    EXPECT_EQ(joystick_->getNumberOfComponents(OIS::OIS_Axis), 6);
    EXPECT_EQ(joystick_->getNumberOfComponents(OIS::OIS_POV), 1);

    // The reported numbers are not SDL's: the left shoulder is 9 in SDL and 4 here, Back is 4 in
    // SDL and 8 here.
    const struct {
        SDL_GameControllerButton button;
        int reported;
    } buttons[] = {{SDL_CONTROLLER_BUTTON_A, 0},         {SDL_CONTROLLER_BUTTON_B, 1},
                   {SDL_CONTROLLER_BUTTON_Y, 3},         {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 4},
                   {SDL_CONTROLLER_BUTTON_BACK, 8},      {SDL_CONTROLLER_BUTTON_START, 9},
                   {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 11}};
    for (const auto& test : buttons) {
        set(test.button, true);
        // The whole list is compared, so an extra call for an input that did not change fails as
        // well.
        EXPECT_EQ(capture(), (std::vector<PadCall>{{PadCall::Pressed, test.reported, 1}})) << test.reported;
        set(test.button, false);
        EXPECT_EQ(capture(), (std::vector<PadCall>{{PadCall::Released, test.reported, 0}})) << test.reported;
    }

    set(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // fully up
    // The vertical axis comes first, as number 0. XInput has 32767 for fully up, and the reported
    // value is its complement, -32768; a plain negation would give -32767.
    EXPECT_EQ(capture(), (std::vector<PadCall>{{PadCall::Axis, 0, -32768}}));
    set(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_EQ(capture(), (std::vector<PadCall>{{PadCall::Axis, 4, 32767}}));

    set(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    set(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    set(SDL_CONTROLLER_BUTTON_X, true);
    // Axes, then the hat, then buttons.
    set(SDL_CONTROLLER_AXIS_LEFTX, 1000);
    // Left X was set last but is reported first, so the order comes from the capture and not from
    // the input. The two D-pad presses become a single direction and no button calls.
    EXPECT_EQ(capture(), (std::vector<PadCall>{{PadCall::Axis, 1, 1000},
                                               {PadCall::Pov, 0, OIS::Pov::NorthWest},
                                               {PadCall::Pressed, 2, 1}}));
    // North (0x1) and West (0x1000) combined, since a diagonal is the OR of its two directions.
    EXPECT_EQ(OIS::Pov::NorthWest, 0x1001);
}

TEST_F(XInputPadTest, AnUnpluggedPadReleasesEverythingAndComesToRest)
{
    set(SDL_CONTROLLER_BUTTON_A, true);
    set(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    set(SDL_CONTROLLER_AXIS_RIGHTX, 5000);
    capture();
    // Detached while A is held and two axes are off centre. Axis 2 is reported although it was
    // never moved, because its reading changes to -1; left X stays at 0 and gives no call.
    SDL_JoystickDetachVirtual(pad_index_);
    // Both Y axes read -1 at rest: the complement of a centred 0.
    EXPECT_EQ(capture(), (std::vector<PadCall>{{PadCall::Axis, 0, -1},
                                               {PadCall::Axis, 2, -1},
                                               {PadCall::Axis, 3, 0},
                                               {PadCall::Released, 0, 0}}));
}

class StandardLayoutTest : public JoystickTest {
protected:
    // A plain virtual joystick through DirectInput, past SDL's first report of its axes.
    OIS::JoyStick* open(int buttons, int axes, int hats)
    {
        // The joystick has to be attached before createManager(), which does the enumeration. Call
        // open() once in a test, since it overwrites the handle that TearDown closes.
        virtual_ = SDL_JoystickOpen(attachJoystick(SDL_JOYSTICK_TYPE_UNKNOWN, buttons, axes, hats));
        manager_ = createManager();
        OIS::JoyStick* joystick = createJoystick(*manager_);
        pumpJoysticks();
        joystick->capture();
        pad_.calls.clear();
        return joystick;
    }
    void TearDown() override
    {
        // The manager goes first, because its joystick still uses the device behind the handle.
        manager_.reset();
        SDL_JoystickClose(virtual_);
        JoystickTest::TearDown();
    }

    SDL_Joystick* virtual_ = nullptr;
    OIS::InputManagerPtr manager_;
};

TEST_F(StandardLayoutTest, FourteenButtonsSixAxesOnePovAreRenumbered)
{
    // Exactly this combination of 14 buttons, 6 axes and 1 POV sets off the renumbering; the next
    // test adds one hat and loses it.
    OIS::JoyStick* joystick = open(14, 6, 1);
    const auto& axes = joystick->getJoyStickState().mAxes;
    ASSERT_EQ(axes.size(), 6u);
    // The axes stay in their places and only change type: X, Y, Z, Rx, Ry, Rz becomes X, Y, Rx, Z,
    // Rz, Ry.
    EXPECT_EQ(axes[2].axisType, OIS::AxisRx) << "Z is reported as Rx";
    EXPECT_EQ(axes[3].axisType, OIS::AxisZ);
    EXPECT_EQ(axes[4].axisType, OIS::AxisRz);
    EXPECT_EQ(axes[5].axisType, OIS::AxisRy) << "Rz is reported as Ry";

    // Pumped after each press, so the entries are buffered in this order and one capture replays
    // them all.
    for (int button : {0, 1, 2, 6, 7, 13}) {
        SDL_JoystickSetVirtualButton(virtual_, button, 1);
        pumpJoysticks();
    }
    joystick->capture();
    // Buttons 0, 1 and 2 become 2, 0 and 1, and 13 keeps its number. The presses of 6 and 7
    // produce no call at all.
    EXPECT_EQ(pad_.calls, (std::vector<PadCall>{{PadCall::Pressed, 2, 1},
                                                {PadCall::Pressed, 0, 1},
                                                {PadCall::Pressed, 1, 1},
                                                {PadCall::Pressed, 13, 1}}));
}

TEST_F(StandardLayoutTest, OtherLayoutsKeepTheirNumbering)
{
    // A second hat is the only difference from the layout above, and it is enough to keep the
    // device's own numbers.
    OIS::JoyStick* joystick = open(14, 6, 2);
    EXPECT_EQ(joystick->getJoyStickState().mAxes[2].axisType, OIS::AxisZ);
    SDL_JoystickSetVirtualButton(virtual_, 0, 1);
    SDL_JoystickSetVirtualHat(virtual_, 1, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualAxis(virtual_, 1, -32768);
    pumpJoysticks();
    joystick->capture();
    // Buffered entries are replayed as they came, here with the axis last, unlike an XInput pad's
    // fixed order of axes, hat, buttons.
    EXPECT_EQ(pad_.calls, (std::vector<PadCall>{{PadCall::Pressed, 0, 1},
                                                {PadCall::Pov, 1, OIS::Pov::NorthEast},
                                                {PadCall::Axis, 1, -32768}}));
}

TEST_F(JoystickTest, IdenticalXInputPadsAreNumberedInTheOrderOfTheDeviceList)
{
    attachJoystick(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_BUTTON_MAX, SDL_CONTROLLER_AXIS_MAX, 0, 0x045E, 0x028E);
    attachJoystick(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 2, 0, 0x1111, 0x2222);
    attachJoystick(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_BUTTON_MAX, SDL_CONTROLLER_AXIS_MAX, 0, 0x045E, 0x028E);
    OIS::JoyStickInfoList joysticks(3);
    // Data1 holds the vendor id in its low 16 bits and the product id in its high 16 bits, here
    // 0x028E045E. The list is built by hand, in the same order as the attached joysticks.
    joysticks[0].productGuid.Data1 = 0x045E | 0x028E << 16;
    joysticks[1].productGuid.Data1 = 0x1111 | 0x2222 << 16;
    joysticks[2].productGuid.Data1 = 0x045E | 0x028E << 16;
    OIS::Win32JoyStick::CheckXInputDevices(joysticks);
    EXPECT_TRUE(joysticks[0].isXInput);
    EXPECT_EQ(joysticks[0].xInputDev, 0);
    EXPECT_FALSE(joysticks[1].isXInput);
    EXPECT_TRUE(joysticks[2].isXInput);
    // Slots count XInput pads only. The plain joystick in the middle takes none, so the third
    // entry gets slot 1 and not 2, and the first pad's slot is not given out twice.
    EXPECT_EQ(joysticks[2].xInputDev, 1);
}

// A plain joystick with a pad's USB ids, listed before that pad, never takes the pad's slot.
TEST_F(JoystickTest, APlainJoystickWithAPadsIdsListedBeforeThePadKeepsOutOfItsSlot)
{
    attachJoystick(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 2, 0, 0x045E, 0x028E);
    attachJoystick(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_BUTTON_MAX, SDL_CONTROLLER_AXIS_MAX, 0, 0x045E, 0x028E);
    OIS::JoyStickInfoList joysticks(2);
    for (OIS::JoyStickInfo& joystick : joysticks)
        joystick.productGuid.Data1 = 0x045E | 0x028E << 16;
    // The ids of both entries are the same, so this flag is all that tells the real pad from the
    // plain joystick.
    joysticks[1].gamepadType = true;
    OIS::Win32JoyStick::CheckXInputDevices(joysticks);
    EXPECT_FALSE(joysticks[0].isXInput);
    EXPECT_TRUE(joysticks[1].isXInput);
    // Slot 0, although the pad is second in the list: the entry before it must not use up a
    // number.
    EXPECT_EQ(joysticks[1].xInputDev, 0);
}

// Three pads X, Y, X (two identical ones with another between): a press on each pad is
// reported by its own joystick and by no other.
TEST_F(JoystickTest, EachOfThePadsXYXIsReadFromItsOwnSlot)
{
    // The first and third share a product id, so matching by id alone could not tell them apart.
    const uint16_t products[] = {0x028E, 0x02D1, 0x028E};
    std::vector<SDL_Joystick*> virtual_pads;
    for (uint16_t product : products)
        virtual_pads.push_back(SDL_JoystickOpen(attachJoystick(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                                               SDL_CONTROLLER_BUTTON_MAX, SDL_CONTROLLER_AXIS_MAX, 0,
                                                               0x045E, product, "Virtual controller")));
    OIS::InputManagerPtr manager = createManager();
    RecordingPad pads[3];
    std::vector<OIS::JoyStick*> joysticks;
    for (RecordingPad& pad : pads) {
        // With no name given, joysticks are taken in enumeration order, so joysticks[i] and
        // pads[i] belong to virtual_pads[i].
        joysticks.push_back(static_cast<OIS::JoyStick*>(manager->createInputObject(OIS::OISJoyStick, true)));
        joysticks.back()->setEventCallback(&pad);
        joysticks.back()->capture();  // the rest position
    }
    const auto capture_all = [&] {
        // One update for all pads, then all lists are emptied before the first capture, so a call
        // that reaches the wrong recorder is kept and seen.
        SDL_JoystickUpdate();
        for (RecordingPad& pad : pads)
            pad.calls.clear();
        for (OIS::JoyStick* joystick : joysticks)
            joystick->capture();
    };
    for (size_t pressed = 0; pressed < virtual_pads.size(); ++pressed) {
        SDL_JoystickSetVirtualButton(virtual_pads[pressed], SDL_CONTROLLER_BUTTON_A, 1);
        capture_all();
        for (size_t i = 0; i < joysticks.size(); ++i) {
            // Only the pressed pad may report, as button 0; the others must stay empty. Two
            // joysticks reading the same slot would fail here twice: one pad's press would show up
            // on both, and the other pad's on neither.
            const std::vector<PadCall> expected =
                i == pressed ? std::vector<PadCall>{{PadCall::Pressed, 0, 1}} : std::vector<PadCall>{};
            EXPECT_EQ(pads[i].calls, expected) << "pad " << pressed << " pressed, joystick " << i;
        }
        // Releases the button and captures again, so that the next round starts with all pads at
        // rest.
        SDL_JoystickSetVirtualButton(virtual_pads[pressed], SDL_CONTROLLER_BUTTON_A, 0);
        capture_all();
    }
    // Reset by hand because the recorders were declared after the manager and would otherwise be
    // destroyed before it, while its joysticks still point to them.
    manager.reset();
    for (SDL_Joystick* pad : virtual_pads)
        SDL_JoystickClose(pad);
}

// A DirectInput joystick with one POV and the six standard axes, scripted.
class ScriptedJoystickTest : public JoystickTest {
protected:
    void SetUp() override
    {
        JoystickTest::SetUp();
        manager_ = createManager();
        auto device = makeFakeJoystick(4, 1, {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis});
        // Kept before the device is moved away. It passes through FakeDirectInput to the joystick,
        // so the pointer is good until joystick_ is reset.
        device_ = device.get();
        direct_input_ = std::make_unique<FakeDirectInput>(std::move(device));
        OIS::JoyStickInfo info;
        info.vendor = "Scripted";
        // Built directly and not through the manager, which would know nothing of the scripted
        // device. The fixture therefore owns this joystick.
        joystick_ = std::make_unique<OIS::Win32JoyStick>(&static_cast<OIS::Win32InputManager&>(*manager_),
                                                         direct_input_.get(), true, DISCL_BACKGROUND, info);
        // Creates and sets up the device, so it has to run before the first capture; the axes are
        // also tagged here with their application data.
        joystick_->_initialize();
        joystick_->setEventCallback(&pad_);
    }
    void TearDown() override
    {
        // The joystick goes before the manager it was given a pointer to.
        joystick_.reset();
        manager_.reset();
        JoystickTest::TearDown();
    }

    OIS::InputManagerPtr manager_;
    std::unique_ptr<FakeDirectInput> direct_input_;
    FakeJoystickDevice* device_ = nullptr;
    std::unique_ptr<OIS::Win32JoyStick> joystick_;
};

TEST_F(ScriptedJoystickTest, PovAnglesBetweenTheEightDirectionsKeepThePreviousOne)
{
    // POV angles are hundredths of a degree: 9000 is 90 degrees, East. 4501 misses NorthEast
    // (4500) by one, so East stays, yet the entry still causes a call. 0xFFFF means centred.
    device_->queue(DIJOFS_POV0, 9000);
    device_->queue(DIJOFS_POV0, 4501);
    device_->queue(DIJOFS_POV0, 0xFFFF);
    joystick_->capture();
    EXPECT_EQ(pad_.calls, (std::vector<PadCall>{{PadCall::Pov, 0, OIS::Pov::East},
                                                {PadCall::Pov, 0, OIS::Pov::East},
                                                {PadCall::Pov, 0, OIS::Pov::Centered}}));
}

TEST_F(ScriptedJoystickTest, EntriesOfComponentsTheDeviceLacksAreDropped)
{
    // The low part of the application data is the axis index, here 9, and the high part 0x1313
    // marks it as an axis tag.
    device_->queue(DIJOFS_X, 123, 0x13130009);      // axis 9 of a six-axis device
    // POV entries lie four bytes apart, so 12 bytes on is POV 3; buttons take one byte each, so
    // the next offset is button 100.
    device_->queue(DIJOFS_POV0 + 12, 0);             // POV 3 of a one-POV device
    device_->queue(DIJOFS_BUTTON0 + 100, 0x80);      // button 100 of four
    device_->queue(DIJOFS_SLIDER0, 77);              // a slider it does not have
    // Queued last on purpose: it shows that the dropped entries do not keep a valid one from being
    // reported.
    device_->queue(DIJOFS_X + 4, 321, 0x13130001);  // axis 1
    joystick_->capture();
    EXPECT_EQ(pad_.calls, (std::vector<PadCall>{{PadCall::Axis, 1, 321}}));
    EXPECT_EQ(device_->app_data.at(5), 0x13130005u) << "axes are tagged by their index";
}

}  // namespace
