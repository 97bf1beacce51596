#pragma once
// Force feedback of a DirectInput joystick: the effect list the device reports, and the upload,
// update and removal of effects by handle.
//
// Threads: as InputManager.

#include <map>
#include <memory>

#include "dinput8/dinput8.h"
#include "ois_force_feedback.h"

namespace OIS {

class Win32ForceFeedback final : public ForceFeedback {
public:
    // The device and its capability record belong to the joystick, which outlives this object.
    Win32ForceFeedback(dinput8::IDirectInputDevice8* joystick, const dinput8::DIDEVCAPS* capabilities);
    ~Win32ForceFeedback() override;

    void setMasterGain(float level) override;
    void setAutoCenterMode(bool enabled) override;
    void upload(const Effect* effect) override;
    void modify(const Effect* effect) override;
    void remove(const Effect* effect) override;
    short getFFAxesNumber() override { return mFFAxes; }
    unsigned short getFFMemoryLoad() override;

    // Called by the joystick's enumeration.
    void _addEffectSupport(const dinput8::DIEFFECTINFO* effect);
    void _addFFAxis() { ++mFFAxes; }

private:
    // The DirectInput parameters of the effect; false for a type its force kind cannot upload.
    bool _setCommonProperties(const Effect* effect, dinput8::DIEFFECT* parameters, dinput8::GUID* kind) const;
    void _upload(const dinput8::GUID& kind, const dinput8::DIEFFECT& parameters, const Effect* effect);

    std::map<int, std::unique_ptr<dinput8::IDirectInputEffect>> mEffectList;
    int mHandles = 0;
    dinput8::IDirectInputDevice8* const mJoyStick;
    const dinput8::DIDEVCAPS* const mpDIJoyCaps;
    short mFFAxes = 0;
};

}  // namespace OIS
