#pragma once
// The DirectInput 8 subset the input device library calls, over SDL2. Devices are fed from the
// SDL events the shell hands to dinput8::FeedEvent (event_feed.h): the system keyboard reports
// PC set-1 scan codes (DIK_* of key_codes.h), the system mouse relative motion, the wheel and
// eight buttons, and every SDL joystick is a DirectInput joystick whose buffered entries use the
// offsets of the extended joystick data format. Force feedback goes to SDL's haptic interface.
//
// Ownership: DirectInput8Create and CreateDevice hand out their objects by unique pointer;
// destroying a device unacquires it.
// Threads: a device and its effects are used by one thread at a time (the player thread);
// FeedEvent may run on another thread (the shell's event loop): the device buffers it fills
// are locked inside the layer.

#include <cstdint>
#include <memory>
#include <string>

namespace dinput8 {

using HRESULT = int32_t;
using DWORD = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
// A window as the SDL video layer numbers it (SDL_GetWindowID); 0 is no window.
using HWND = uint32_t;

constexpr HRESULT make_hresult(uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool FAILED(HRESULT result) { return result < 0; }
constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;        // nothing to do (already acquired, device needs no poll)
constexpr HRESULT DI_BUFFEROVERFLOW = 1;  // entries were lost since the previous read
constexpr HRESULT DIERR_OTHERAPPHASPRIO = make_hresult(0x80070005);  // access denied
constexpr HRESULT DIERR_INPUTLOST = make_hresult(0x8007001E);
constexpr HRESULT DIERR_NOTACQUIRED = make_hresult(0x8007000C);
constexpr HRESULT DIERR_INVALIDPARAM = make_hresult(0x80070057);
constexpr HRESULT DIERR_OBJECTNOTFOUND = make_hresult(0x80070002);
constexpr HRESULT DIERR_GENERIC = make_hresult(0x80004005);
constexpr HRESULT DIERR_UNSUPPORTED = make_hresult(0x80004001);
constexpr HRESULT DIERR_DEVICEFULL = make_hresult(0x80040201);
constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = make_hresult(0x80040205);

constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

// Cooperative levels.
constexpr DWORD DISCL_EXCLUSIVE = 0x1;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
constexpr DWORD DISCL_FOREGROUND = 0x4;
constexpr DWORD DISCL_BACKGROUND = 0x8;
constexpr DWORD DISCL_NOWINKEY = 0x10;

// Device types: the low byte of dwDevType is the type, the second byte the subtype.
constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;
constexpr DWORD DI8DEVTYPE_DRIVING = 0x16;
constexpr DWORD DI8DEVTYPE_FLIGHT = 0x17;
constexpr DWORD DI8DEVTYPE_1STPERSON = 0x18;
constexpr DWORD DIDEVTYPE_HID = 0x10000;

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};
bool operator==(const GUID& left, const GUID& right);
inline bool operator!=(const GUID& left, const GUID& right) { return !(left == right); }

// The layer's own identities of the system devices, object kinds and effect kinds.
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const GUID GUID_XAxis, GUID_YAxis, GUID_ZAxis, GUID_RxAxis, GUID_RyAxis, GUID_RzAxis, GUID_Slider;
extern const GUID GUID_ConstantForce, GUID_RampForce, GUID_Square, GUID_Sine, GUID_Triangle, GUID_SawtoothUp,
    GUID_SawtoothDown, GUID_Spring, GUID_Damper, GUID_Inertia, GUID_Friction, GUID_CustomForce;

// An attached device. For a joystick the instance GUID's Data1 is the SDL joystick instance id
// and the product GUID's Data1 is the USB vendor id plus the product id times 65536.
struct DIDEVICEINSTANCE {
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType = 0;
    std::string tszInstanceName;
    std::string tszProductName;
};
using LPDIENUMDEVICESCALLBACK = BOOL (*)(const DIDEVICEINSTANCE* instance, void* context);
constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;

// Data formats of SetDataFormat.
enum class DataFormat { Keyboard, Mouse2, Joystick2 };
constexpr DataFormat c_dfDIKeyboard = DataFormat::Keyboard;
constexpr DataFormat c_dfDIMouse2 = DataFormat::Mouse2;
constexpr DataFormat c_dfDIJoystick2 = DataFormat::Joystick2;

// Offsets of the mouse data format (c_dfDIMouse2).
constexpr DWORD DIMOFS_X = 0;
constexpr DWORD DIMOFS_Y = 4;
constexpr DWORD DIMOFS_Z = 8;
constexpr DWORD DIMOFS_BUTTON0 = 12;  // buttons 0 to 7 at 12 to 19
constexpr DWORD DIMOUSE_BUTTON_COUNT = 8;

// Offsets of the extended joystick data format (c_dfDIJoystick2).
constexpr DWORD DIJOFS_X = 0;  // X, Y, Z, Rx, Ry, Rz at 0 to 20
constexpr DWORD DIJOFS_SLIDER0 = 24;
constexpr DWORD DIJOFS_SLIDER1 = 28;
constexpr DWORD DIJOFS_POV0 = 32;  // POVs 0 to 3 at 32 to 44
constexpr DWORD DIJOFS_BUTTON0 = 48;  // buttons 0 to 127 at 48 to 175
constexpr DWORD DIJOFS_VSLIDER0 = 200, DIJOFS_VSLIDER1 = 204;
constexpr DWORD DIJOFS_ASLIDER0 = 232, DIJOFS_ASLIDER1 = 236;
constexpr DWORD DIJOFS_FSLIDER0 = 264, DIJOFS_FSLIDER1 = 268;
constexpr DWORD DIJOY_BUTTON_COUNT = 128;
constexpr DWORD DIJOY_POV_COUNT = 4;
constexpr DWORD DIPOV_CENTERED = 0xFFFFFFFF;  // POV entries: hundredths of a degree, or this

// One buffered entry.
struct DIDEVICEOBJECTDATA {
    DWORD dwOfs = 0;
    DWORD dwData = 0;
    DWORD dwTimeStamp = 0;
    DWORD dwSequence = 0;
    uintptr_t uAppData = 0;  // the object's DIPROP_APPDATA
};

struct DIDEVCAPS {
    DWORD dwSize = sizeof(DIDEVCAPS);
    DWORD dwFlags = 0;
    DWORD dwDevType = 0;
    DWORD dwAxes = 0;
    DWORD dwButtons = 0;
    DWORD dwPOVs = 0;
    DWORD dwFFSamplePeriod = 0;        // microseconds
    DWORD dwFFMinTimeResolution = 0;   // microseconds
};
constexpr DWORD DIDC_FORCEFEEDBACK = 0x100;

// Device objects (EnumObjects). dwType is the object id that properties address with DIPH_BYID.
struct DIDEVICEOBJECTINSTANCE {
    GUID guidType;
    DWORD dwOfs = 0;
    DWORD dwType = 0;
    DWORD dwFlags = 0;
    std::string tszName;
};
using LPDIENUMDEVICEOBJECTSCALLBACK = BOOL (*)(const DIDEVICEOBJECTINSTANCE* object, void* context);
constexpr DWORD DIDFT_AXIS = 0x3;
constexpr DWORD DIDOI_FFACTUATOR = 0x1;

// Properties. A header names the object: the whole device, an object by data-format offset or
// an object by id.
enum class DiProperty { BufferSize, Range, AppData, KeyName, FFGain, AutoCenter, FFLoad };
constexpr DiProperty DIPROP_BUFFERSIZE = DiProperty::BufferSize;
constexpr DiProperty DIPROP_RANGE = DiProperty::Range;
constexpr DiProperty DIPROP_APPDATA = DiProperty::AppData;
constexpr DiProperty DIPROP_KEYNAME = DiProperty::KeyName;
constexpr DiProperty DIPROP_FFGAIN = DiProperty::FFGain;
constexpr DiProperty DIPROP_AUTOCENTER = DiProperty::AutoCenter;
constexpr DiProperty DIPROP_FFLOAD = DiProperty::FFLoad;
constexpr DWORD DIPH_DEVICE = 0, DIPH_BYOFFSET = 1, DIPH_BYID = 2;
constexpr DWORD DIPROPAUTOCENTER_OFF = 0, DIPROPAUTOCENTER_ON = 1;

struct DIPROPHEADER {
    DWORD dwObj = 0;
    DWORD dwHow = DIPH_DEVICE;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData = 0;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin = 0;
    LONG lMax = 0;
};
struct DIPROPPOINTER {
    DIPROPHEADER diph;
    uintptr_t uData = 0;
};
struct DIPROPSTRING {
    DIPROPHEADER diph;
    std::string wsz;  // UTF-8
};

// Force feedback.
constexpr DWORD DIEFT_ALL = 0;
constexpr DWORD DIEFT_CONSTANTFORCE = 1, DIEFT_RAMPFORCE = 2, DIEFT_PERIODIC = 3, DIEFT_CONDITION = 4,
                DIEFT_CUSTOMFORCE = 5;
// Flags of DIEFFECTINFO's dwEffType above the low byte.
constexpr DWORD DIEFT_FFATTACK = 0x200, DIEFT_FFFADE = 0x400, DIEFT_SATURATION = 0x800,
                DIEFT_POSNEGCOEFFICIENTS = 0x1000, DIEFT_POSNEGSATURATION = 0x2000, DIEFT_DEADBAND = 0x4000,
                DIEFT_STARTDELAY = 0x8000, DIEFT_HARDWARE = 0xFF000000;
// Parameter flags (static and dynamic parameters, SetParameters).
constexpr DWORD DIEP_DURATION = 0x1, DIEP_SAMPLEPERIOD = 0x2, DIEP_GAIN = 0x4, DIEP_TRIGGERBUTTON = 0x8,
                DIEP_TRIGGERREPEATINTERVAL = 0x10, DIEP_AXES = 0x20, DIEP_DIRECTION = 0x40, DIEP_ENVELOPE = 0x80,
                DIEP_TYPESPECIFICPARAMS = 0x100, DIEP_STARTDELAY = 0x200, DIEP_START = 0x20000000;
constexpr DWORD DIEFF_CARTESIAN = 0x10, DIEFF_OBJECTOFFSETS = 0x2;
constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFF;
constexpr DWORD DI_FFNOMINALMAX = 10000;
constexpr DWORD INFINITE = 0xFFFFFFFF;

struct DIEFFECTINFO {
    GUID guid;
    DWORD dwEffType = 0;
    DWORD dwStaticParams = 0;
    DWORD dwDynamicParams = 0;
    std::string tszName;
};
using LPDIENUMEFFECTSCALLBACK = BOOL (*)(const DIEFFECTINFO* effect, void* context);

struct DIENVELOPE {
    DWORD dwAttackLevel = 0, dwAttackTime = 0, dwFadeLevel = 0, dwFadeTime = 0;
};
struct DICONSTANTFORCE {
    LONG lMagnitude = 0;
};
struct DIRAMPFORCE {
    LONG lStart = 0, lEnd = 0;
};
struct DIPERIODIC {
    DWORD dwMagnitude = 0;
    LONG lOffset = 0;
    DWORD dwPhase = 0, dwPeriod = 0;
};
struct DICONDITION {
    LONG lOffset = 0, lPositiveCoefficient = 0, lNegativeCoefficient = 0;
    DWORD dwPositiveSaturation = 0, dwNegativeSaturation = 0;
    LONG lDeadBand = 0;
};
// One effect's parameters; the type-specific block is the one its GUID's kind uses.
struct DIEFFECT {
    DWORD dwFlags = 0;
    DWORD dwDuration = 0;
    DWORD dwSamplePeriod = 0;
    DWORD dwGain = 0;
    DWORD dwTriggerButton = DIEB_NOTRIGGER;
    DWORD dwTriggerRepeatInterval = 0;
    DWORD cAxes = 0;
    DWORD rgdwAxes[1] = {};
    LONG rglDirection[1] = {};
    bool hasEnvelope = false;
    DIENVELOPE envelope;
    DWORD dwStartDelay = 0;
    DICONSTANTFORCE constant;
    DIRAMPFORCE ramp;
    DIPERIODIC periodic;
    DICONDITION condition;
};

class IDirectInputEffect {
public:
    virtual ~IDirectInputEffect() = default;
    virtual HRESULT SetParameters(const DIEFFECT& effect, DWORD flags) = 0;
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unload() = 0;
};

// One device. Entries are buffered only while the device is acquired and its buffer size is
// above 0; a full buffer drops further entries and the next read answers DI_BUFFEROVERFLOW.
class IDirectInputDevice8 {
public:
    virtual ~IDirectInputDevice8() = default;
    virtual HRESULT SetDataFormat(DataFormat format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetProperty(DiProperty property, const DIPROPDWORD& value) = 0;
    virtual HRESULT SetProperty(DiProperty property, const DIPROPRANGE& value) = 0;
    virtual HRESULT SetProperty(DiProperty property, const DIPROPPOINTER& value) = 0;
    virtual HRESULT GetProperty(DiProperty property, DIPROPSTRING* value) = 0;
    virtual HRESULT GetProperty(DiProperty property, DIPROPDWORD* value) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT Poll() = 0;
    // Moves up to *count entries out of the buffer; *count becomes the number moved.
    virtual HRESULT GetDeviceData(DIDEVICEOBJECTDATA* entries, DWORD* count) = 0;
    // The keyboard's 256 key bytes (bit 7 set while down); other devices answer DIERR_UNSUPPORTED.
    virtual HRESULT GetDeviceState(DWORD size, void* state) = 0;
    virtual HRESULT GetCapabilities(DIDEVCAPS* capabilities) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags) = 0;
    virtual HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACK callback, void* context, DWORD type) = 0;
    virtual HRESULT CreateEffect(const GUID& kind, const DIEFFECT& effect,
                                 std::unique_ptr<IDirectInputEffect>* created) = 0;
};

class IDirectInput8 {
public:
    virtual ~IDirectInput8() = default;
    virtual HRESULT EnumDevices(DWORD device_class, LPDIENUMDEVICESCALLBACK callback, void* context,
                                DWORD flags) = 0;
    virtual HRESULT CreateDevice(const GUID& instance, std::unique_ptr<IDirectInputDevice8>* device) = 0;
};

// The interface over SDL; SDL's joystick (and, for effects, haptic) subsystem must be
// initialised by the caller.
HRESULT DirectInput8Create(std::unique_ptr<IDirectInput8>* created);

}  // namespace dinput8
