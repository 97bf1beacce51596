/*
 * Reads one game controller into a state and reports the changes to a listener. Initialization
 * either sizes that state for an XInput pad or opens a DirectInput device, whose effects and axes
 * arrive through two enumeration callbacks. Each capture then applies buffered entries in order,
 * or compares a whole XInput snapshot with the last one. Button numbers pass through lookup tables
 * on the way. The object holds the manager's record of the controller until destruction; a
 * separate pass marks which free records are XInput pads.
 */
#include "win32/win32_joystick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "ois_exception.h"
#include "win32/win32_device_setup.h"
#include "win32/win32_force_feedback.h"
#include "wmi/wmi.h"
#include "xinput/xinput.h"

using namespace dinput8;

namespace OIS {
namespace {

// Tags the application data of axis objects, so that their entries are told from the others.
constexpr uintptr_t kAxisTag = 0x13130000;
constexpr int kStandardButtons = 14, kStandardAxes = 6, kStandardPovs = 1;
// Twelve buttons make room for the highest number in the XInput table, 11. Numbers 6 and 7 have no
// entry there and stay released; the triggers arrive as axes 4 and 5.
constexpr int kXInputButtons = 12, kXInputAxes = 6;

// Button numbers (0 to 12) and axis types (48 to 53) of a standard-layout pad onto the client's
// numbering; -1 drops a button.
const std::map<int, int>& joystick_button_map()
{
    // One table can serve both because the button numbers and the axis types do not overlap.
    // Button 0 becomes 2, AxisZ and AxisRx change places, and button 13, which has no entry, keeps
    // its number.
    static const std::map<int, int> map = {
        {0, 2},   {1, 0},   {2, 1},   {3, 3},   {4, 4},   {5, 5},   {6, -1},  {7, -1},  {8, 8},   {9, 9},
        {10, 10}, {11, 11}, {12, 12}, {AxisX, AxisX}, {AxisY, AxisY}, {AxisZ, AxisRx}, {AxisRx, AxisZ},
        {AxisRy, AxisRz}, {AxisRz, AxisRy},
    };
    return map;
}

// Bit i + 4 of the XInput button word onto the client's button number.
const std::map<int, int>& xinput_button_map()
{
    // Bit 12 of the word, XINPUT_GAMEPAD_A, has key 12 - 4 = 8 and becomes button 0; bit 4,
    // XINPUT_GAMEPAD_START, has key 0 and becomes button 9. The four lowest bits are the hat and
    // are read apart.
    static const std::map<int, int> map = {{0, 9}, {1, 8}, {2, 10}, {3, 11}, {4, 4},
                                           {5, 5}, {8, 0}, {9, 1},  {10, 2}, {11, 3}};
    return map;
}

// XInput stick y grows upwards, the joystick's downwards; the complement flips it without
// overflowing at -32768.
int32_t downwards(int16_t y) { return ~static_cast<int32_t>(y); }

// Scales 0 to 255 onto the positive half of the axis: 254 gives 32766, while 255 gives 32895, past
// the 16-bit range, and is held at MAX_AXIS.
int32_t triggerAxis(uint8_t trigger) { return std::min(trigger * 129, JoyStick::MAX_AXIS); }

int32_t axisTypeOf(const GUID& kind)
{
    const std::pair<const GUID*, int32_t> types[] = {{&GUID_XAxis, AxisX},   {&GUID_YAxis, AxisY},
                                                     {&GUID_ZAxis, AxisZ},   {&GUID_RxAxis, AxisRx},
                                                     {&GUID_RyAxis, AxisRy}, {&GUID_RzAxis, AxisRz}};
    for (const auto& [guid, type] : types)
        if (*guid == kind)
            return type;
    return 0;
}

// A POV entry (hundredths of a degree) as a direction; an angle between the eight directions
// keeps the previous one.
int32_t povDirection(DWORD value, int32_t previous)
{
    // Only the low word is tested, since drivers may report a centred hat as 65535 as well as
    // 0xFFFFFFFF.
    if ((value & 0xFFFF) == 0xFFFF)
        return Pov::Centered;
    const int32_t directions[] = {Pov::North, Pov::NorthEast, Pov::East, Pov::SouthEast,
                                  Pov::South, Pov::SouthWest, Pov::West, Pov::NorthWest};
    constexpr DWORD kStep = 4500;
    // 9000 gives index 2, East; 36000 would give 8, past the table, and 2000 is no multiple of the
    // step, so both keep the previous direction.
    if (value % kStep != 0 || value / kStep >= 8)
        return previous;
    return directions[value / kStep];
}

// The slider an entry's offset belongs to and which of its two values it sets; false for none.
bool sliderEntry(DWORD offset, size_t* slider, bool* second)
{
    // The row is the slider and the column its value: DIJOFS_VSLIDER1 yields slider 1 and its
    // second value, which the capture stores in abY.
    const DWORD offsets[][2] = {{DIJOFS_SLIDER0, DIJOFS_SLIDER1},
                                {DIJOFS_VSLIDER0, DIJOFS_VSLIDER1},
                                {DIJOFS_ASLIDER0, DIJOFS_ASLIDER1},
                                {DIJOFS_FSLIDER0, DIJOFS_FSLIDER1}};
    for (size_t index = 0; index < 4; ++index) {
        for (int half = 0; half < 2; ++half) {
            if (offsets[index][half] == offset) {
                *slider = index;
                *second = half == 1;
                return true;
            }
        }
    }
    return false;
}

// The number after a marker such as "VID_", read as four hexadecimal digits; 0 when absent.
unsigned int hexAfter(const std::string& text, const char* marker)
{
    const size_t at = text.find(marker);
    unsigned int value = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at + std::strlen(marker), "%4X", &value) != 1)
        return 0;
    return value;
}

}  // namespace

Win32JoyStick::Win32JoyStick(Win32InputManager* creator, IDirectInput8* directInput, bool buffered, DWORD coopSettings,
                             const JoyStickInfo& info)
    : JoyStick(info.vendor, buffered, info.devId, creator),
      mManager(creator),
      mDirectInput(directInput),
      coopSetting(coopSettings),
      mJoyInfo(info)
{
}

Win32JoyStick::~Win32JoyStick()
{
    // The force feedback object was built on a raw pointer to mJoyStick and must go first.
    mFfDevice.reset();
    if (mJoyStick) {
        mJoyStick->Unacquire();
        mJoyStick.reset();
    }
    // Makes the controller available to createObject again, so the manager must still exist here.
    mManager->_returnJoyStick(mJoyInfo);
}

Interface* Win32JoyStick::queryInterface(Interface::IType type)
{
    // The pointer stays owned by the joystick, and is null when no effect was enumerated.
    return type == Interface::ForceFeedback ? mFfDevice.get() : nullptr;
}

bool Win32JoyStick::isStandardLayout() const
{
    // For a DirectInput device the counts come from _enumerate, so the answer means nothing before
    // that has filled the state.
    return !mJoyInfo.isXInput && mState.mButtons.size() == kStandardButtons && mState.mAxes.size() == kStandardAxes &&
           mState.mPOV.size() == kStandardPovs;
}

void Win32JoyStick::_initialize()
{
    // mJoyStick stays null here. _readXInput indexes these vectors without checks, so their sizes
    // must be set before the first capture.
    if (mJoyInfo.isXInput) {
        mState.mPOV.assign(1, Pov());
        mState.mButtons.assign(kXInputButtons, Button());
        mState.mAxes.assign(kXInputAxes, Axis());
        // The order must match the values array in _readXInput: left stick y and x, right stick y
        // and x, right trigger, left trigger.
        const int32_t types[kXInputAxes] = {AxisY, AxisX, AxisRy, AxisRx, AxisRz, AxisZ};
        for (int axis = 0; axis < kXInputAxes; ++axis)
            mState.mAxes[axis].axisType = types[axis];
        return;
    }

    mState.mAxes.clear();
    mFfDevice.reset();
    mJoyStick = _createBoundDevice(*mDirectInput, {mJoyInfo.deviceID, c_dfDIJoystick2, mManager->getWindowHandle(),
                                                   coopSetting, JOYSTICK_DX_BUFFERSIZE,
                                                   "Win32JoyStick::_initialize() >> Could not initialize joy device!",
                                                   "Win32JoyStick::_initialize() >> data format error!",
                                                   // The text the library has always raised here.
                                                   "Win32Mouse::Win32Mouse >> Failed to set buffer size property"});
    // The enumeration sets properties such as the range, which DirectInput refuses while a device
    // is acquired. It therefore runs before the capture below, which acquires the device when its
    // first read fails.
    _enumerate();
    mState.clear();
    capture();
}

void Win32JoyStick::_enumerate()
{
    mDIJoyCaps = DIDEVCAPS{};
    // DirectInput reads dwSize to recognise the structure and refuses the call without it.
    mDIJoyCaps.dwSize = sizeof(DIDEVCAPS);
    if (FAILED(mJoyStick->GetCapabilities(&mDIJoyCaps)))
        OIS_EXCEPT(E_General, "Win32JoyStick::_enumerate >> Failed to get capabilities");
    mState.mPOV.assign(mDIJoyCaps.dwPOVs, Pov());
    mState.mButtons.assign(mDIJoyCaps.dwButtons, Button());
    mState.mAxes.clear();
    // Effects come before axes, because the axis callback passes on actuators, gain and
    // auto-centring only if this first enumeration created mFfDevice.
    mJoyStick->EnumEffects(_DIEnumEffectsCallback, this, DIEFT_ALL);
    mJoyStick->EnumObjects(_DIEnumDeviceObjectsCallback, this, DIDFT_AXIS);
    if (isStandardLayout())
        remapAxisTypes();
}

void Win32JoyStick::remapAxisTypes()
{
    const std::map<int, int>& map = joystick_button_map();
    // Only the type changes, not the place in mAxes, because the tagged entries refer to axes by
    // index. Each axis is looked up once, so a swapped pair is not swapped back.
    for (Axis& axis : mState.mAxes) {
        const auto mapped = map.find(axis.axisType);
        if (mapped != map.end())
            axis.axisType = mapped->second;
    }
}

BOOL Win32JoyStick::_DIEnumEffectsCallback(const DIEFFECTINFO* effect, void* context)
{
    auto* joystick = static_cast<Win32JoyStick*>(context);
    if (!joystick->mFfDevice)
        joystick->mFfDevice = std::make_unique<Win32ForceFeedback>(joystick->mJoyStick.get(), &joystick->mDIJoyCaps);
    joystick->mFfDevice->_addEffectSupport(effect);
    return DIENUM_CONTINUE;
}

BOOL Win32JoyStick::_DIEnumDeviceObjectsCallback(const DIDEVICEOBJECTINSTANCE* object, void* context)
{
    auto* joystick = static_cast<Win32JoyStick*>(context);
    const size_t axes_so_far = joystick->mState.mAxes.size();
    if (object->guidType == GUID_Slider) {
        joystick->mState.mSliders.push_back(Slider());
    } else {
        DIPROPPOINTER app_data;
        app_data.diph.dwHow = DIPH_BYID;
        app_data.diph.dwObj = object->dwType;
        // The third axis gets 0x13130002: the capture checks the upper half for the tag and takes
        // index 2 from the lower.
        app_data.uData = kAxisTag | axes_so_far;
        // Without its tag an axis could not be found again in the entries, so it is not added and
        // uses up no index.
        if (FAILED(joystick->mJoyStick->SetProperty(DIPROP_APPDATA, app_data)))
            return DIENUM_CONTINUE;
        Axis axis;
        axis.axisType = axisTypeOf(object->guidType);
        joystick->mState.mAxes.push_back(axis);
    }

    DIPROPRANGE range;
    range.diph.dwHow = DIPH_BYID;
    range.diph.dwObj = object->dwType;
    range.lMin = MIN_AXIS;
    range.lMax = MAX_AXIS;
    if (FAILED(joystick->mJoyStick->SetProperty(DIPROP_RANGE, range)))
        OIS_EXCEPT(E_General, "Win32JoyStick::_DIEnumDeviceObjectsCallback >> Failed to set min/max range property");

    if (joystick->mFfDevice) {
        if (object->dwFlags & DIDOI_FFACTUATOR)
            joystick->mFfDevice->_addFFAxis();
        joystick->mFfDevice->_setGainSupport(true);
        joystick->mFfDevice->_setAutoCenterSupport(true);
    }
    return DIENUM_CONTINUE;
}

void Win32JoyStick::capture()
{
    if (mJoyInfo.isXInput)
        _readXInput();
    else
        _captureDirectInput();
}

void Win32JoyStick::_captureDirectInput()
{
    DIDEVICEOBJECTDATA entries[JOYSTICK_DX_BUFFERSIZE];
    DWORD count = JOYSTICK_DX_BUFFERSIZE;
    HRESULT read = mJoyStick->Poll();
    if (read == DI_OK)
        read = mJoyStick->GetDeviceData(entries, &count);
    // Every code but DI_OK leads here, even the success code DI_NOEFFECT from a device that needs
    // no polling; acquiring a device already held changes nothing.
    if (read != DI_OK) {
        HRESULT acquired = mJoyStick->Acquire();
        while (acquired == DIERR_INPUTLOST)
            acquired = mJoyStick->Acquire();
        mJoyStick->Poll();
        count = JOYSTICK_DX_BUFFERSIZE;
        if (FAILED(mJoyStick->GetDeviceData(entries, &count)))
            return;
    }

    // Entries for one axis or slider are merged: three entries for axis 0 leave the last value in
    // the state and cause a single axisMoved after the loop.
    std::vector<bool> axis_moved(mState.mAxes.size(), false);
    std::vector<bool> slider_moved(mState.mSliders.size(), false);
    for (DWORD index = 0; index < count; ++index) {
        const DIDEVICEOBJECTDATA& entry = entries[index];
        const int32_t value = static_cast<int32_t>(entry.dwData);
        size_t slider = 0;
        bool second = false;
        if (sliderEntry(entry.dwOfs, &slider, &second)) {
            if (slider < mState.mSliders.size()) {
                (second ? mState.mSliders[slider].abY : mState.mSliders[slider].abX) = value;
                slider_moved[slider] = true;
            }
        } else if (entry.dwOfs >= DIJOFS_POV0 && entry.dwOfs < DIJOFS_POV0 + 4 * DIJOY_POV_COUNT) {
            // Each hat takes four bytes of the data format, so DIJOFS_POV0 + 8 is hat 2. A
            // listener that returns false ends the capture here, before the axis and slider
            // events.
            if (!_changePOV(static_cast<int>((entry.dwOfs - DIJOFS_POV0) / 4), entry))
                return;
        } else if (entry.dwOfs >= DIJOFS_BUTTON0 && entry.dwOfs < DIJOFS_BUTTON0 + DIJOY_BUTTON_COUNT) {
            if (!_doButtonClick(static_cast<int>(entry.dwOfs - DIJOFS_BUTTON0), (entry.dwData & 0x80) != 0))
                return;
        } else if ((entry.uAppData & 0xFFFF0000) == kAxisTag) {
            const size_t axis = entry.uAppData & 0xFFFF;
            if (axis < mState.mAxes.size()) {
                mState.mAxes[axis].abs = value;
                axis_moved[axis] = true;
            }
        }
    }

    // Without buffering or a listener the client reads the new values from the state, which is
    // already up to date.
    if (!mBuffered || !mListener || count == 0)
        return;
    for (size_t axis = 0; axis < axis_moved.size(); ++axis)
        if (axis_moved[axis] && !mListener->axisMoved(JoyStickEvent(this, mState), static_cast<int>(axis)))
            return;
    for (size_t slider = 0; slider < slider_moved.size(); ++slider)
        if (slider_moved[slider] && !mListener->sliderMoved(JoyStickEvent(this, mState), static_cast<int>(slider)))
            return;
}

bool Win32JoyStick::_changePOV(int pov, const DIDEVICEOBJECTDATA& entry)
{
    // The data format has four POVs, the device may have fewer: the others' entries are dropped.
    if (pov >= static_cast<int>(mState.mPOV.size()))
        return true;
    mState.mPOV[pov].direction = povDirection(entry.dwData, mState.mPOV[pov].direction);
    if (mBuffered && mListener)
        return mListener->povMoved(JoyStickEvent(this, mState), pov);
    return true;
}

bool Win32JoyStick::_doButtonClick(int button, bool pushed)
{
    if (isStandardLayout()) {
        const auto mapped = joystick_button_map().find(button);
        if (mapped != joystick_button_map().end())
            button = mapped->second;
    }
    // This also catches the -1 of a dropped button. Returning true lets the rest of the batch go
    // on.
    if (button < 0 || button >= static_cast<int>(mState.mButtons.size()))
        return true;
    mState.mButtons[button].pushed = pushed;
    if (mBuffered && mListener)
        return pushed ? mListener->buttonPressed(JoyStickEvent(this, mState), button)
                      : mListener->buttonReleased(JoyStickEvent(this, mState), button);
    return true;
}

void Win32JoyStick::_readXInput()
{
    xinput::XINPUT_STATE input;
    if (xinput::XInputGetState(static_cast<xinput::DWORD>(mJoyInfo.xInputDev), &input) != xinput::ERROR_SUCCESS)
        input = xinput::XINPUT_STATE{};  // gone: everything released and at rest
    const xinput::XINPUT_GAMEPAD& pad = input.Gamepad;

    const int32_t values[kXInputAxes] = {downwards(pad.sThumbLY), pad.sThumbLX,
                                         downwards(pad.sThumbRY), pad.sThumbRX,
                                         triggerAxis(pad.bRightTrigger), triggerAxis(pad.bLeftTrigger)};
    bool axis_moved[kXInputAxes] = {};
    for (int axis = 0; axis < kXInputAxes; ++axis) {
        Axis& state = mState.mAxes[axis];
        // The change since the last capture; 0 means the axis stayed still and needs no event.
        state.rel = values[axis] - state.abs;
        state.abs = values[axis];
        axis_moved[axis] = state.rel != 0;
    }

    const int32_t old_direction = mState.mPOV[0].direction;
    // Up wins over down and left over right; a vertical and a horizontal bit combine, so up with
    // right gives North | East.
    int32_t direction = (pad.wButtons & xinput::XINPUT_GAMEPAD_DPAD_UP)     ? Pov::North
                        : (pad.wButtons & xinput::XINPUT_GAMEPAD_DPAD_DOWN) ? Pov::South
                                                                             : Pov::Centered;
    if (pad.wButtons & xinput::XINPUT_GAMEPAD_DPAD_LEFT)
        direction |= Pov::West;
    else if (pad.wButtons & xinput::XINPUT_GAMEPAD_DPAD_RIGHT)
        direction |= Pov::East;
    mState.mPOV[0].direction = direction;

    const std::vector<Button> old_buttons = mState.mButtons;
    for (const auto& [bit, button] : xinput_button_map())
        if (button >= 0 && button < static_cast<int>(mState.mButtons.size()))
            mState.mButtons[button].pushed = (pad.wButtons & (1u << (bit + 4))) != 0;

    if (!mBuffered || !mListener)
        return;
    // The whole snapshot is stored by now, so every event carries the complete new state, even if
    // a listener stops the rest.
    for (int axis = 0; axis < kXInputAxes; ++axis)
        if (axis_moved[axis] && !mListener->axisMoved(JoyStickEvent(this, mState), axis))
            return;
    if (direction != old_direction && !mListener->povMoved(JoyStickEvent(this, mState), 0))
        return;
    for (int button = 0; button < kXInputButtons; ++button) {
        const bool was = old_buttons[button].pushed;
        const bool is = mState.mButtons[button].pushed;
        if (was == is)
            continue;
        const bool go_on = is ? mListener->buttonPressed(JoyStickEvent(this, mState), button)
                              : mListener->buttonReleased(JoyStickEvent(this, mState), button);
        if (!go_on)
            return;
    }
}

void Win32JoyStick::CheckXInputDevices(JoyStickInfoList& joysticks)
{
    if (joysticks.empty())
        return;
    // The n-th pad of the list is XInput slot n, and it is the n-th game controller of the
    // joystick list with its ids: both lists come in the input layer's device order. Each pad
    // therefore takes the first joystick with its ids that no pad took yet, so two identical
    // pads with another between them keep their own slots.
    int slot = 0;
    for (const wmi::PnpEntity& entity : wmi::QueryPnpEntities()) {
        const std::string& id = entity.DeviceID;
        if (id.find("IG_") == std::string::npos)
            continue;
        // The slot advances for a pad without a joystick entry too, so that later pads keep their
        // own number.
        const int pad_slot = slot++;
        // The product GUID packs the product id above the vendor id: "VID_1234&PID_ABCD" gives
        // 0xABCD1234.
        const uint32_t vid_pid = hexAfter(id, "VID_") + (hexAfter(id, "PID_") << 16);
        // A plain joystick may carry a pad's USB ids (an adapter, a second function of one
        // device): a joystick the input layer lists as a gamepad is taken before it, so that the
        // plain one never reads the pad's slot. Without such a one, the first with the ids.
        const auto unclaimed_with_ids = [&](const JoyStickInfo& candidate) {
            return !candidate.isXInput && candidate.productGuid.Data1 == vid_pid;
        };
        auto joystick = std::find_if(joysticks.begin(), joysticks.end(), [&](const JoyStickInfo& candidate) {
            return unclaimed_with_ids(candidate) && candidate.gamepadType;
        });
        if (joystick == joysticks.end())
            joystick = std::find_if(joysticks.begin(), joysticks.end(), unclaimed_with_ids);
        if (joystick != joysticks.end()) {
            // Also claims the entry: unclaimed_with_ids passes over it for the next pad.
            joystick->isXInput = true;
            joystick->xInputDev = pad_slot;
        }
    }
}

}  // namespace OIS
