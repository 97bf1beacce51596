/*
 * Opens an SDL joystick and presents it as a DirectInput device with force feedback where SDL
 * offers it. Input flows through translate, which turns SDL events into data-format offsets and
 * values and pushes them into the base class's buffer. The axis properties shape those values, so
 * both sides meet in axes_ under SystemState's lock. Output goes the other way: CreateEffect
 * converts DirectInput parameters into an SDL effect and returns an object that drives it through
 * the joystick's haptic handle. That handle is only borrowed by the effects, so they have to go
 * before the device does.
 */
#include <algorithm>
#include <limits>

#include "dinput8/sdl_device.h"

namespace dinput8 {
namespace {

constexpr DWORD kAxisCount = 6;    // X, Y, Z, Rx, Ry, Rz
constexpr DWORD kSliderCount = 2;  // the two sliders of the data format

// Indexed by axis number in the same order as axisOffset. Both sliders carry the same GUID, so
// only their offset or id tells them apart.
const GUID* const kAxisKinds[kAxisCount + kSliderCount] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,
                                                           &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis,
                                                           &GUID_Slider, &GUID_Slider};

// Each axis takes four bytes in the data format, and the sliders form a separate block. Axis 5
// gives DIJOFS_X + 20, axis 6 gives DIJOFS_SLIDER0 and axis 7 gives DIJOFS_SLIDER0 + 4.
DWORD axisOffset(DWORD axis) { return axis < kAxisCount ? DIJOFS_X + 4 * axis : DIJOFS_SLIDER0 + 4 * (axis - kAxisCount); }

// A hat's SDL direction bits as a POV angle in hundredths of a degree.
DWORD povAngle(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    // The centred hat lands here, as does any bit pattern that is not one of the eight directions.
    default:
        return DIPOV_CENTERED;
    }
}

// DirectInput's nominal 0..10000 effect levels onto SDL's 16-bit levels.
int16_t level16(LONG level)
{
    // Clamping first keeps the product within 32 bits and the result within int16_t. A level of
    // 5000 becomes 16383, and -10000 becomes -32767, so both signs scale alike.
    const LONG clamped = std::clamp<LONG>(level, -static_cast<LONG>(DI_FFNOMINALMAX), DI_FFNOMINALMAX);
    return static_cast<int16_t>(clamped * std::numeric_limits<int16_t>::max() / static_cast<LONG>(DI_FFNOMINALMAX));
}

// Unsigned counterpart of level16, for saturations, envelope levels and dead bands. The cap comes
// before the multiplication, so the product is at most 655,350,000 and cannot wrap. 5000 becomes
// 32767.
uint16_t ulevel16(DWORD level) { return static_cast<uint16_t>(std::min(level, DI_FFNOMINALMAX) * 65535u / DI_FFNOMINALMAX); }

// Microseconds onto SDL's milliseconds; INFINITE stays infinite.
uint32_t milliseconds(DWORD microseconds)
{
    // Without the special case, INFINITE would be divided like any other number and end after
    // about 71 minutes. Other values round down: 1500 becomes 1.
    return microseconds == INFINITE ? SDL_HAPTIC_INFINITY : microseconds / 1000;
}

// For SDL's 16-bit time fields. Longer times stop at 65535 ms instead of wrapping: 70,000,000
// microseconds is 70000 ms and gives 65535. INFINITE has no special meaning here and is capped
// too.
uint16_t milliseconds16(DWORD microseconds)
{
    return static_cast<uint16_t>(std::min<DWORD>(microseconds / 1000, std::numeric_limits<uint16_t>::max()));
}

// Ties a DirectInput effect GUID to its SDL type. The SDL bit serves both as the effect's type and
// as the mask tested against SDL_HapticQuery, while di_type selects which parameter block
// hapticEffect reads.
struct EffectKind {
    const GUID* guid;
    uint16_t sdl_type;  // SDL_HAPTIC_* bit
    DWORD di_type;      // DIEFT_* kind
    const char* name;
};
const EffectKind kEffectKinds[] = {
    {&GUID_ConstantForce, SDL_HAPTIC_CONSTANT, DIEFT_CONSTANTFORCE, "Constant Force"},
    {&GUID_RampForce, SDL_HAPTIC_RAMP, DIEFT_RAMPFORCE, "Ramp Force"},
    {&GUID_Sine, SDL_HAPTIC_SINE, DIEFT_PERIODIC, "Sine"},
    {&GUID_Triangle, SDL_HAPTIC_TRIANGLE, DIEFT_PERIODIC, "Triangle"},
    {&GUID_SawtoothUp, SDL_HAPTIC_SAWTOOTHUP, DIEFT_PERIODIC, "Sawtooth Up"},
    {&GUID_SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN, DIEFT_PERIODIC, "Sawtooth Down"},
    {&GUID_Spring, SDL_HAPTIC_SPRING, DIEFT_CONDITION, "Spring"},
    {&GUID_Damper, SDL_HAPTIC_DAMPER, DIEFT_CONDITION, "Damper"},
    {&GUID_Inertia, SDL_HAPTIC_INERTIA, DIEFT_CONDITION, "Inertia"},
    {&GUID_Friction, SDL_HAPTIC_FRICTION, DIEFT_CONDITION, "Friction"},
};

// Compares GUIDs by value, so the caller's GUID need not be the table's own object. The returned
// pointer refers to the static table and stays valid for the life of the program.
const EffectKind* effectKind(const GUID& guid)
{
    for (const EffectKind& kind : kEffectKinds)
        if (*kind.guid == guid)
            return &kind;
    return nullptr;
}

// The SDL effect for DirectInput parameters of one kind.
SDL_HapticEffect hapticEffect(const EffectKind& kind, const DIEFFECT& parameters)
{
    // SDL_HapticEffect is a union whose members all begin with the type. Zeroing it leaves fields
    // not set below at 0, including the envelope when the caller gives none.
    SDL_HapticEffect effect{};
    effect.type = kind.sdl_type;
    SDL_HapticDirection direction{};
    direction.type = SDL_HAPTIC_CARTESIAN;
    // Only the sign of the first direction component is used. 0 and 5000 both give 1, and -5000
    // gives -1; strength comes from the level fields.
    direction.dir[0] = parameters.rglDirection[0] >= 0 ? 1 : -1;
    const uint32_t length = milliseconds(parameters.dwDuration);
    const uint16_t delay = milliseconds16(parameters.dwStartDelay);
    const DIENVELOPE& envelope = parameters.envelope;
    // Generic because the constant, ramp and periodic members are distinct SDL types that share
    // these field names.
    auto apply_common = [&](auto& target) {
        target.direction = direction;
        target.length = length;
        target.delay = delay;
        if (parameters.hasEnvelope) {
            target.attack_length = milliseconds16(envelope.dwAttackTime);
            target.attack_level = ulevel16(envelope.dwAttackLevel);
            target.fade_length = milliseconds16(envelope.dwFadeTime);
            target.fade_level = ulevel16(envelope.dwFadeLevel);
        }
    };
    switch (kind.di_type) {
    case DIEFT_CONSTANTFORCE:
        apply_common(effect.constant);
        effect.constant.level = level16(parameters.constant.lMagnitude);
        break;
    case DIEFT_RAMPFORCE:
        apply_common(effect.ramp);
        effect.ramp.start = level16(parameters.ramp.lStart);
        effect.ramp.end = level16(parameters.ramp.lEnd);
        break;
    case DIEFT_PERIODIC:
        apply_common(effect.periodic);
        // The cap is applied while the magnitude is still unsigned. Cast first, 3,000,000,000
        // would turn negative and come out as full strength in the opposite direction.
        effect.periodic.magnitude = level16(static_cast<LONG>(std::min(parameters.periodic.dwMagnitude, DI_FFNOMINALMAX)));
        effect.periodic.offset = level16(parameters.periodic.lOffset);
        // Phase is in hundredths of a degree, so a full turn is 36000 and 45000 wraps to 9000. The
        // remainder also fits the 16-bit field.
        effect.periodic.phase = static_cast<uint16_t>(parameters.periodic.dwPhase % 36000);
        effect.periodic.period = milliseconds16(parameters.periodic.dwPeriod);
        break;
    default: {  // conditions: SDL takes no envelope and no direction for them
        const DICONDITION& condition = parameters.condition;
        effect.condition.length = length;
        effect.condition.delay = delay;
        effect.condition.right_sat[0] = ulevel16(condition.dwPositiveSaturation);
        effect.condition.left_sat[0] = ulevel16(condition.dwNegativeSaturation);
        effect.condition.right_coeff[0] = level16(condition.lPositiveCoefficient);
        effect.condition.left_coeff[0] = level16(condition.lNegativeCoefficient);
        // A negative dead band counts as none. Cast directly to DWORD it would become a huge
        // number and be capped to the widest dead band.
        effect.condition.deadband[0] = ulevel16(static_cast<DWORD>(std::max<LONG>(condition.lDeadBand, 0)));
        effect.condition.center[0] = level16(condition.lOffset);
        break;
    }
    }
    return effect;
}

// One effect uploaded to the haptic device; it must be destroyed before its device.
class SdlEffect final : public IDirectInputEffect {
public:
    SdlEffect(SDL_Haptic* haptic, const EffectKind& kind, int id) : haptic_(haptic), kind_(kind), id_(id) {}
    ~SdlEffect() override { Unload(); }

    // Rebuilds the whole effect from the parameters, whichever DIEP_ bits are set; of the flags,
    // only DIEP_START is looked at. With it, the result is that of Start, so an update that
    // succeeded can still return an error.
    HRESULT SetParameters(const DIEFFECT& parameters, DWORD flags) override
    {
        if (id_ < 0)
            return DIERR_NOTACQUIRED;
        SDL_HapticEffect effect = hapticEffect(kind_, parameters);
        if (SDL_HapticUpdateEffect(haptic_, id_, &effect) < 0)
            return DIERR_INVALIDPARAM;
        return (flags & DIEP_START) ? Start(1, 0) : DI_OK;
    }
    HRESULT Start(DWORD iterations, DWORD) override
    {
        if (id_ < 0)
            return DIERR_NOTACQUIRED;
        const uint32_t runs = iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations;
        return SDL_HapticRunEffect(haptic_, id_, runs) < 0 ? DIERR_GENERIC : DI_OK;
    }
    HRESULT Stop() override
    {
        if (id_ < 0)
            return DIERR_NOTACQUIRED;
        return SDL_HapticStopEffect(haptic_, id_) < 0 ? DIERR_GENERIC : DI_OK;
    }
    // Sets id_ to -1, after which the other methods answer DIERR_NOTACQUIRED and a second call
    // returns DI_NOEFFECT. That makes the destructor's call harmless after an explicit Unload.
    HRESULT Unload() override
    {
        if (id_ < 0)
            return DI_NOEFFECT;
        SDL_HapticDestroyEffect(haptic_, id_);
        id_ = -1;
        return DI_OK;
    }

private:
    SDL_Haptic* const haptic_;
    // Refers to an entry of the static kEffectKinds table, so it outlives the effect.
    const EffectKind& kind_;
    int id_;
};

}  // namespace

std::unique_ptr<SdlJoystick> SdlJoystick::open(SDL_JoystickID instance)
{
    // SDL opens by device index, which can shift as joysticks come and go, while the instance id
    // stays with one connection. Hence the search for the index that currently has this id.
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) != instance)
            continue;
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        if (!joystick)
            return nullptr;
        // A failed haptic open gives null, and the joystick then works as one without force
        // feedback.
        SDL_Haptic* haptic = SDL_JoystickIsHaptic(joystick) == SDL_TRUE ? SDL_HapticOpenFromJoystick(joystick) : nullptr;
        return std::unique_ptr<SdlJoystick>(new SdlJoystick(joystick, haptic));
    }
    return nullptr;
}

// SDL reports a failed count as a negative number. Raising it to 0 before the conversion to DWORD
// keeps -1 from becoming a huge count that the upper limit would turn into a full set of controls.
SdlJoystick::SdlJoystick(SDL_Joystick* joystick, SDL_Haptic* haptic)
    : SdlDevice(c_dfDIJoystick2),
      joystick_(joystick),
      haptic_(haptic),
      instance_(SDL_JoystickInstanceID(joystick)),
      buttons_(std::min<DWORD>(std::max(SDL_JoystickNumButtons(joystick), 0), DIJOY_BUTTON_COUNT)),
      povs_(std::min<DWORD>(std::max(SDL_JoystickNumHats(joystick), 0), DIJOY_POV_COUNT)),
      axes_(std::min<DWORD>(std::max(SDL_JoystickNumAxes(joystick), 0), kAxisCount + kSliderCount))
{
}

SdlJoystick::~SdlJoystick()
{
    {
        // No more events into this device before its joystick closes.
        std::lock_guard<std::mutex> lock(SystemState::instance().mutex());
        // Events are delivered under this same lock, so once it is released no translate call is
        // still running here. Detaching a device that is not attached changes nothing.
        SystemState::instance().detach(this);
    }
    // The haptic handle was opened from the joystick, so it closes first.
    if (haptic_)
        SDL_HapticClose(haptic_);
    SDL_JoystickClose(joystick_);
}

void SdlJoystick::translate(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_JOYAXISMOTION: {
        // Every attached device receives the events of all joysticks, so the instance check picks
        // out its own. The size check drops axes beyond those kept and guards the index below.
        if (event.jaxis.which != instance_ || event.jaxis.axis >= axes_.size())
            return;
        const AxisObject& axis = axes_[event.jaxis.axis];
        // SDL's -32768..32767 onto the range the caller set.
        const int64_t span = int64_t{axis.max} - axis.min;
        // The ends map exactly: -32768 gives min and 32767 gives max. With a range of -1000..1000,
        // a value of 0 gives -1000 + 32768 * 2000 / 65535 = 0. The 64-bit arithmetic is needed
        // because a span of LONG values, and its product, can exceed 32 bits.
        const int64_t value = axis.min + (int64_t{event.jaxis.value} + 32768) * span / 65535;
        push(axisOffset(event.jaxis.axis), static_cast<DWORD>(static_cast<LONG>(value)), axis.app_data);
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (event.jbutton.which == instance_ && event.jbutton.button < buttons_)
            push(DIJOFS_BUTTON0 + event.jbutton.button, event.type == SDL_JOYBUTTONDOWN ? 0x80 : 0);
        break;
    case SDL_JOYHATMOTION:
        if (event.jhat.which == instance_ && event.jhat.hat < povs_)
            push(DIJOFS_POV0 + 4 * event.jhat.hat, povAngle(event.jhat.value));
        break;
    default:
        break;
    }
}

// Ids are the plain axis indices that EnumObjects reports in dwType. The pointer leads into axes_,
// so callers keep the lock for as long as they use it.
SdlJoystick::AxisObject* SdlJoystick::axisObject(const DIPROPHEADER& header)
{
    for (DWORD index = 0; index < axes_.size(); ++index) {
        const bool by_id = header.dwHow == DIPH_BYID && header.dwObj == index;
        const bool by_offset = header.dwHow == DIPH_BYOFFSET && header.dwObj == axisOffset(index);
        if (by_id || by_offset)
            return &axes_[index];
    }
    return nullptr;
}

HRESULT SdlJoystick::SetProperty(DiProperty property, const DIPROPDWORD& value)
{
    switch (property) {
    case DIPROP_FFGAIN:
        if (!haptic_ || !(SDL_HapticQuery(haptic_) & SDL_HAPTIC_GAIN))
            return DIERR_UNSUPPORTED;
        // DirectInput's 0..10000 becomes SDL's 0..100, rounded down: 7550 gives 75, and anything
        // above 10000 gives 100.
        return SDL_HapticSetGain(haptic_, static_cast<int>(std::min(value.dwData, DI_FFNOMINALMAX) / 100)) < 0
                   ? DIERR_GENERIC
                   : DI_OK;
    case DIPROP_AUTOCENTER:
        if (!haptic_ || !(SDL_HapticQuery(haptic_) & SDL_HAPTIC_AUTOCENTER))
            return DIERR_UNSUPPORTED;
        return SDL_HapticSetAutocenter(haptic_, value.dwData == DIPROPAUTOCENTER_ON ? 100 : 0) < 0 ? DIERR_GENERIC
                                                                                                  : DI_OK;
    default:
        return SdlDevice::SetProperty(property, value);
    }
}

HRESULT SdlJoystick::SetProperty(DiProperty property, const DIPROPRANGE& value)
{
    std::lock_guard<std::mutex> lock(SystemState::instance().mutex());
    AxisObject* axis = axisObject(value.diph);
    // An empty or reversed range is refused, so translate works with a positive span. A new range
    // applies to motions translated afterwards.
    if (property != DIPROP_RANGE || value.lMin >= value.lMax)
        return DIERR_INVALIDPARAM;
    if (!axis)
        return DIERR_OBJECTNOTFOUND;
    axis->min = value.lMin;
    axis->max = value.lMax;
    return DI_OK;
}

HRESULT SdlJoystick::SetProperty(DiProperty property, const DIPROPPOINTER& value)
{
    std::lock_guard<std::mutex> lock(SystemState::instance().mutex());
    AxisObject* axis = axisObject(value.diph);
    if (property != DIPROP_APPDATA)
        return DIERR_INVALIDPARAM;
    if (!axis)
        return DIERR_OBJECTNOTFOUND;
    // Kept as an opaque value and attached to each later entry of this axis, which lets the caller
    // recognise the axis when reading buffered data.
    axis->app_data = value.uData;
    return DI_OK;
}

HRESULT SdlJoystick::GetProperty(DiProperty property, DIPROPDWORD* value)
{
    // A null value also goes to the base class, so the code below can write through the pointer.
    if (property != DIPROP_FFLOAD || !value)
        return SdlDevice::GetProperty(property, value);
    if (!haptic_)
        return DIERR_UNSUPPORTED;
    if (!exclusive() || !acquired())
        return DIERR_NOTEXCLUSIVEACQUIRED;
    const int capacity = SDL_HapticNumEffects(haptic_);
    const int playing = SDL_HapticNumEffectsPlaying(haptic_);
    if (capacity <= 0 || playing < 0)
        return DIERR_GENERIC;
    value->dwData = static_cast<DWORD>(playing * 100 / capacity);
    return DI_OK;
}

HRESULT SdlJoystick::GetCapabilities(DIDEVCAPS* capabilities)
{
    // The caller has to fill in dwSize before the call; the structure is overwritten only once
    // that check passes.
    if (!capabilities || capabilities->dwSize != sizeof(DIDEVCAPS))
        return DIERR_INVALIDPARAM;
    *capabilities = DIDEVCAPS{};
    capabilities->dwFlags = haptic_ ? DIDC_FORCEFEEDBACK : 0;
    capabilities->dwDevType = DI8DEVTYPE_JOYSTICK | DIDEVTYPE_HID;
    capabilities->dwAxes = static_cast<DWORD>(axes_.size());
    capabilities->dwButtons = buttons_;
    capabilities->dwPOVs = povs_;
    return DI_OK;
}

HRESULT SdlJoystick::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags)
{
    if (!callback || flags != DIDFT_AXIS)
        return DIERR_INVALIDPARAM;
    const int actuators = haptic_ ? SDL_HapticNumAxes(haptic_) : 0;
    for (DWORD index = 0; index < axes_.size(); ++index) {
        DIDEVICEOBJECTINSTANCE object;
        object.guidType = *kAxisKinds[index];
        object.dwOfs = axisOffset(index);
        object.dwType = index;
        // SDL gives only a number of haptic axes, so the first that many joystick axes are marked
        // as actuators. With two haptic axes, X and Y are marked.
        object.dwFlags = static_cast<int>(index) < actuators ? DIDOI_FFACTUATOR : 0;
        object.tszName = index < kAxisCount ? "Axis " + std::to_string(index) : "Slider " + std::to_string(index - kAxisCount);
        if (callback(&object, context) == DIENUM_STOP)
            break;
    }
    return DI_OK;
}

HRESULT SdlJoystick::EnumEffects(LPDIENUMEFFECTSCALLBACK callback, void* context, DWORD type)
{
    if (!callback)
        return DIERR_INVALIDPARAM;
    // A device without force feedback is not an error here: the enumeration succeeds without
    // calling back.
    if (!haptic_)
        return DI_OK;
    const unsigned int supported = SDL_HapticQuery(haptic_);
    constexpr DWORD kParameters = DIEP_DURATION | DIEP_GAIN | DIEP_TRIGGERBUTTON | DIEP_AXES | DIEP_DIRECTION |
                                  DIEP_TYPESPECIFICPARAMS | DIEP_STARTDELAY;
    for (const EffectKind& kind : kEffectKinds) {
        if (!(supported & kind.sdl_type) || (type != DIEFT_ALL && type != kind.di_type))
            continue;
        DIEFFECTINFO info;
        info.guid = *kind.guid;
        // Conditions are listed without envelope support and with a dead band instead, matching
        // what hapticEffect fills in for them.
        const bool enveloped = kind.di_type != DIEFT_CONDITION;
        info.dwEffType = kind.di_type | DIEFT_STARTDELAY | (enveloped ? DIEFT_FFATTACK | DIEFT_FFFADE : DIEFT_DEADBAND);
        info.dwStaticParams = kParameters | (enveloped ? DIEP_ENVELOPE : 0);
        info.dwDynamicParams = info.dwStaticParams;
        info.tszName = kind.name;
        if (callback(&info, context) == DIENUM_STOP)
            break;
    }
    return DI_OK;
}

HRESULT SdlJoystick::CreateEffect(const GUID& guid, const DIEFFECT& parameters,
                                  std::unique_ptr<IDirectInputEffect>* created)
{
    const EffectKind* kind = effectKind(guid);
    if (!created)
        return DIERR_INVALIDPARAM;
    // The haptic check comes first because SDL_HapticQuery needs an open handle. On every failure
    // path *created is left as it was.
    if (!haptic_ || !kind || !(SDL_HapticQuery(haptic_) & kind->sdl_type))
        return DIERR_UNSUPPORTED;
    SDL_HapticEffect effect = hapticEffect(*kind, parameters);
    const int id = SDL_HapticNewEffect(haptic_, &effect);
    if (id < 0)
        return SDL_HapticNumEffects(haptic_) > 0 ? DIERR_DEVICEFULL : DIERR_GENERIC;
    *created = std::make_unique<SdlEffect>(haptic_, *kind, id);
    return DI_OK;
}

}  // namespace dinput8
