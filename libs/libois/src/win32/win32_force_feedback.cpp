/*
 * Translates the library's effects into DirectInput parameters and keeps the resulting device
 * effects in a map by handle. An upload first fills the parameters for the effect's force, then
 * either creates and starts a new device effect or updates the one its handle names. The handle
 * stored in the effect is the only link between the two, so later changes and removal must be
 * given an effect that carries it. Separately, the effects a device reports are sorted into force
 * and type and offered through the base class.
 */
#include "win32/win32_force_feedback.h"

#include <algorithm>
#include <iostream>

#include "ois_exception.h"

using namespace dinput8;

namespace OIS {
namespace {

// Prints the title, then the name of each listed bit that is set, on one line; set bits without an
// entry in the list are passed over.
void printFlags(const char* title, DWORD flags, std::initializer_list<std::pair<DWORD, const char*>> names)
{
    std::cout << title;
    for (const auto& [bit, name] : names)
        if (flags & bit)
            std::cout << name;
    std::cout << std::endl;
}

void printParameterFlags(const char* title, DWORD flags)
{
    printFlags(title, flags,
               {{DIEP_AXES, " Axes"}, {DIEP_DIRECTION, " Direction"}, {DIEP_DURATION, " Duration"},
                {DIEP_ENVELOPE, " Envelope"}, {DIEP_GAIN, " Gain"}, {DIEP_SAMPLEPERIOD, " SamplePeriod"},
                {DIEP_STARTDELAY, " StartDelay"}, {DIEP_TRIGGERBUTTON, " TriggerButton"},
                {DIEP_TRIGGERREPEATINTERVAL, " TriggerRepeatInterval"}, {DIEP_TYPESPECIFICPARAMS, " TypeSpecificParams"}});
}

// The low byte of a DirectInput effect type is its kind and the higher bits are capability flags.
// The mask drops the flags, so a periodic effect that also supports attack still compares equal to
// DIEFT_PERIODIC.
Effect::EForce forceOf(DWORD effect_type)
{
    switch (effect_type & 0xFF) {
    case DIEFT_CONSTANTFORCE:
        return Effect::ConstantForce;
    case DIEFT_RAMPFORCE:
        return Effect::RampForce;
    case DIEFT_PERIODIC:
        return Effect::PeriodicForce;
    case DIEFT_CONDITION:
        return Effect::ConditionalForce;
    case DIEFT_CUSTOMFORCE:
        return Effect::CustomForce;
    default:
        return Effect::UnknownForce;
    }
}

// Effect types and their DirectInput kinds, both ways.
const std::pair<const GUID*, Effect::EType> kEffectKinds[] = {
    {&GUID_ConstantForce, Effect::Constant}, {&GUID_RampForce, Effect::Ramp},
    {&GUID_Square, Effect::Square},          {&GUID_Sine, Effect::Sine},
    {&GUID_Triangle, Effect::Triangle},      {&GUID_SawtoothUp, Effect::SawToothUp},
    {&GUID_SawtoothDown, Effect::SawToothDown}, {&GUID_Spring, Effect::Spring},
    {&GUID_Damper, Effect::Damper},          {&GUID_Inertia, Effect::Inertia},
    {&GUID_Friction, Effect::Friction},      {&GUID_CustomForce, Effect::Custom},
};

// Compares the GUIDs by value, since the one a device reports is a different object from the
// constant in the table.
Effect::EType typeOf(const GUID& kind)
{
    for (const auto& [guid, type] : kEffectKinds)
        if (*guid == kind)
            return type;
    return Effect::Unknown;
}

// The reverse lookup gives null for a type that is not in the table; the pointer is to a constant
// and need not be freed.
const GUID* kindOf(Effect::EType type)
{
    for (const auto& [guid, known] : kEffectKinds)
        if (known == type)
            return guid;
    return nullptr;
}

void setEnvelope(const Envelope& envelope, DIEFFECT* parameters)
{
    // The four values are copied even when the envelope is unused; this flag tells whether they
    // count.
    parameters->hasEnvelope = envelope.isUsed();
    parameters->envelope.dwAttackLevel = envelope.attackLevel;
    parameters->envelope.dwAttackTime = envelope.attackLength;
    parameters->envelope.dwFadeLevel = envelope.fadeLevel;
    parameters->envelope.dwFadeTime = envelope.fadeLength;
}

}  // namespace

// Reads the capability record at once, so the joystick must have filled it in before it creates
// this object.
Win32ForceFeedback::Win32ForceFeedback(IDirectInputDevice8* joystick, const DIDEVCAPS* capabilities)
    : mJoyStick(joystick), mpDIJoyCaps(capabilities)
{
    std::cout << "FFSamplePeriod      : " << capabilities->dwFFSamplePeriod << " mu-s, "
              << "FFMinTimeResolution : " << capabilities->dwFFMinTimeResolution << " mu-s," << std::endl;
}

Win32ForceFeedback::~Win32ForceFeedback() = default;

void Win32ForceFeedback::setMasterGain(float level)
{
    // Written so that a NaN level reads as 0 instead of an undefined conversion.
    const float scaled = level * static_cast<float>(DI_FFNOMINALMAX);
    // Clamps to 0 up to DI_FFNOMINALMAX, which is 10000 in DirectInput: a level of 0.5 gives 5000,
    // 1.5 gives 10000 and -1 gives 0. A NaN fails both comparisons and falls through to 0.
    const DWORD gain = scaled >= static_cast<float>(DI_FFNOMINALMAX) ? DI_FFNOMINALMAX
                       : scaled > 0.0f                               ? static_cast<DWORD>(scaled)
                                                                     : 0;
    std::cout << "Win32ForceFeedback(" << mJoyStick << ") : Setting master gain to " << level << " => " << gain
              << std::endl;
    DIPROPDWORD property;
    property.dwData = gain;
    mJoyStick->SetProperty(DIPROP_FFGAIN, property);
}

void Win32ForceFeedback::setAutoCenterMode(bool enabled)
{
    std::cout << "Win32ForceFeedback(" << mJoyStick << ") : Setting auto-center mode to " << enabled << " => "
              << (enabled ? 1 : 0) << std::endl;
    DIPROPDWORD property;
    property.dwData = enabled ? DIPROPAUTOCENTER_ON : DIPROPAUTOCENTER_OFF;
    mJoyStick->SetProperty(DIPROP_AUTOCENTER, property);
}

// Serves new and already uploaded effects alike; _upload tells them apart by the handle.
void Win32ForceFeedback::upload(const Effect* effect)
{
    switch (effect->force) {
    case Effect::ConstantForce:
    case Effect::RampForce:
    case Effect::PeriodicForce:
    case Effect::ConditionalForce: {
        DIEFFECT parameters;
        GUID kind;
        // When the type does not belong to the force, such as a Spring under PeriodicForce,
        // nothing is sent and nothing is raised.
        if (_setCommonProperties(effect, &parameters, &kind))
            _upload(kind, parameters, effect);
        break;
    }
    default:
        OIS_EXCEPT(E_NotImplemented, "Requested Force not Implemented yet, sorry!");
    }
}

// Needs no path of its own: an effect whose handle is in the list is updated in place, and one
// that is not there is created.
void Win32ForceFeedback::modify(const Effect* effect) { upload(effect); }

// Does nothing for an effect that is not in the list. The effect keeps its old handle after
// removal, but uploading it again finds no entry and gives it a new one.
void Win32ForceFeedback::remove(const Effect* effect)
{
    const auto found = mEffectList.find(effect->_handle);
    if (found == mEffectList.end())
        return;
    if (!found->second) {
        mEffectList.erase(found);
        return;
    }
    found->second->Stop();
    // If the device refuses to unload, the entry stays in the list, so the effect can still be
    // updated or removed by its handle.
    if (SUCCEEDED(found->second->Unload()))
        mEffectList.erase(found);
}

unsigned short Win32ForceFeedback::getFFMemoryLoad()
{
    DIPROPDWORD load;
    const HRESULT result = mJoyStick->GetProperty(DIPROP_FFLOAD, &load);
    // Told apart from other failures because the caller can cure it by acquiring the device in
    // exclusive mode.
    if (result == DIERR_NOTEXCLUSIVEACQUIRED)
        OIS_EXCEPT(E_General, "Can't query FF memory load as device was not acquired in exclusive mode");
    if (FAILED(result))
        OIS_EXCEPT(E_General, "Unknown error querying FF memory load ->..");
    // DirectInput gives the load as a percentage, so the narrower type holds it.
    return static_cast<unsigned short>(load.dwData);
}

// Fills the fields shared by the forces first, then those of the one force. The kind is written
// just before a true return; after false it is untouched and the parameters are only partly
// filled.
bool Win32ForceFeedback::_setCommonProperties(const Effect* effect, DIEFFECT* parameters, GUID* kind) const
{
    // Object offsets make DIJOFS_X below name the axis by its place in the data format, not by an
    // object id.
    parameters->dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    parameters->dwDuration = effect->replay_length;
    parameters->dwSamplePeriod = 0;
    parameters->dwGain = DI_FFNOMINALMAX;
    parameters->dwTriggerButton = DIEB_NOTRIGGER;
    parameters->dwTriggerRepeatInterval = effect->trigger_interval;
    // One axis only, X, so the effect plays on X even if the device counted more force feedback
    // axes.
    parameters->cAxes = 1;
    parameters->rgdwAxes[0] = DIJOFS_X;
    parameters->rglDirection[0] = 0;
    parameters->dwStartDelay = effect->replay_delay;

    // The casts below are unchecked: the object returned here must be of the class that matches
    // effect->force.
    const ForceEffect* force = effect->getForceEffect();
    switch (effect->force) {
    case Effect::ConstantForce: {
        const auto& constant = static_cast<const ConstantEffect&>(*force);
        setEnvelope(constant.envelope, parameters);
        parameters->constant.lMagnitude = constant.level;
        *kind = GUID_ConstantForce;
        return true;
    }
    case Effect::RampForce: {
        const auto& ramp = static_cast<const RampEffect&>(*force);
        setEnvelope(ramp.envelope, parameters);
        parameters->ramp.lStart = ramp.startLevel;
        parameters->ramp.lEnd = ramp.endLevel;
        *kind = GUID_RampForce;
        return true;
    }
    case Effect::PeriodicForce: {
        const auto& periodic = static_cast<const PeriodicEffect&>(*force);
        // These five types are in kEffectKinds, so kindOf cannot return null where it is
        // dereferenced below.
        const bool periodic_type = effect->type == Effect::Square || effect->type == Effect::Triangle ||
                                   effect->type == Effect::Sine || effect->type == Effect::SawToothUp ||
                                   effect->type == Effect::SawToothDown;
        if (!periodic_type)
            return false;
        setEnvelope(periodic.envelope, parameters);
        parameters->periodic.dwMagnitude = periodic.magnitude;
        parameters->periodic.lOffset = periodic.offset;
        parameters->periodic.dwPhase = periodic.phase;
        parameters->periodic.dwPeriod = periodic.period;
        *kind = *kindOf(effect->type);
        return true;
    }
    // Stands for the conditional force, as upload lets only four forces through and the other
    // three have cases above.
    default: {
        const auto& condition = static_cast<const ConditionalEffect&>(*force);
        const bool condition_type = effect->type == Effect::Friction || effect->type == Effect::Damper ||
                                    effect->type == Effect::Inertia || effect->type == Effect::Spring;
        if (!condition_type)
            return false;
        // A condition has no attack or fade, so the envelope is switched off outright instead of
        // being copied.
        parameters->hasEnvelope = false;
        parameters->condition.lOffset = condition.deadband;
        parameters->condition.lPositiveCoefficient = condition.rightCoeff;
        parameters->condition.lNegativeCoefficient = condition.leftCoeff;
        parameters->condition.dwPositiveSaturation = condition.rightSaturation;
        parameters->condition.dwNegativeSaturation = condition.leftSaturation;
        parameters->condition.lDeadBand = condition.deadband;
        *kind = *kindOf(effect->type);
        return true;
    }
    }
}

void Win32ForceFeedback::_upload(const GUID& kind, const DIEFFECT& parameters, const Effect* effect)
{
    const auto found = mEffectList.find(effect->_handle);
    if (found == mEffectList.end()) {
        // Handles count up from 0 and are not reused after a removal, so an old handle cannot come
        // to name another effect. The effect is const here, yet its handle can be written.
        effect->_handle = mHandles++;
        std::unique_ptr<IDirectInputEffect> created;
        const HRESULT result = mJoyStick->CreateEffect(kind, parameters, &created);
        // Raised under its own code so that a caller can free a slot with remove and try again.
        if (result == DIERR_DEVICEFULL)
            OIS_EXCEPT(E_DeviceFull, "Remove an effect before adding more!");
        if (FAILED(result) || !created)
            OIS_EXCEPT(E_General, "Unknown error creating effect->..");
        // A new effect starts playing at once; uploading is also what triggers it.
        created->Start(INFINITE, 0);
        mEffectList[effect->_handle] = std::move(created);
        return;
    }
    // Leaves out gain, sample period and axes, which _setCommonProperties sets to the same values
    // for every effect. DIEP_START makes the update restart the effect, so a modify is also a
    // replay.
    constexpr DWORD kUpdated = DIEP_DIRECTION | DIEP_DURATION | DIEP_ENVELOPE | DIEP_STARTDELAY | DIEP_TRIGGERBUTTON |
                               DIEP_TRIGGERREPEATINTERVAL | DIEP_TYPESPECIFICPARAMS | DIEP_START;
    if (!found->second || FAILED(found->second->SetParameters(parameters, kUpdated)))
        OIS_EXCEPT(E_InvalidParam, "Error updating device!");
}

// Prints what the device says about one effect, then offers it if both its force and its type are
// recognised.
void Win32ForceFeedback::_addEffectSupport(const DIEFFECTINFO* effect)
{
    std::cout << "Adding support for '" << effect->tszName << "' effect type" << std::endl;
    printParameterFlags("  Supported static params: ", effect->dwStaticParams);
    printParameterFlags("  Supported dynamic params: ", effect->dwDynamicParams);
    printFlags("  More details about supported parameters support: ", effect->dwEffType,
               {{DIEFT_STARTDELAY, " StartDelay"}, {DIEFT_FFATTACK, " Attack"}, {DIEFT_FFFADE, " Fade"},
                {DIEFT_DEADBAND, " DeadBand"}, {DIEFT_SATURATION, " Saturation"},
                {DIEFT_POSNEGSATURATION, " PosNegaturation"}, {DIEFT_POSNEGCOEFFICIENTS, " PosNegCoefficients"},
                {DIEFT_HARDWARE, " HardwareSpecific"}});

    const Effect::EForce force = forceOf(effect->dwEffType);
    const Effect::EType type = typeOf(effect->guid);
    if (force == Effect::UnknownForce || type == Effect::Unknown)
        return;  // a kind this library does not know: listed by the device, not offered
    _addEffectTypes(force, type);
}

}  // namespace OIS
