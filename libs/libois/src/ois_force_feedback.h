#pragma once
// The force-feedback capability of a joystick: the effects it supports and the upload, update
// and removal of effects.

#include <cstdint>
#include <map>

#include "ois_effect.h"
#include "ois_interface.h"

namespace OIS {

class ForceFeedback : public Interface {
public:
    using SupportedEffectList = std::multimap<Effect::EForce, Effect::EType>;

    // level 0.0 to 1.0
    virtual void setMasterGain(float level) = 0;
    virtual void setAutoCenterMode(bool enabled) = 0;
    // Uploads a new effect and starts it, or updates one already uploaded.
    virtual void upload(const Effect* effect) = 0;
    virtual void modify(const Effect* effect) = 0;
    virtual void remove(const Effect* effect) = 0;
    virtual short getFFAxesNumber() = 0;
    // Percent of the device's effect memory in use.
    virtual unsigned short getFFMemoryLoad() = 0;

    const SupportedEffectList& getSupportedEffects() const { return mSupportedEffects; }
    bool supportsEffect(Effect::EForce force, Effect::EType type) const;
    void _setGainSupport(bool supported) { mSetGainSupport = supported; }
    void _setAutoCenterSupport(bool supported) { mSetAutoCenterSupport = supported; }
    bool hasGainSupport() const { return mSetGainSupport; }
    bool hasAutoCenterSupport() const { return mSetAutoCenterSupport; }
    // Raises E_General for a force or type outside the known ones.
    void _addEffectTypes(Effect::EForce force, Effect::EType type);

protected:
    SupportedEffectList mSupportedEffects;
    bool mSetGainSupport = false;
    bool mSetAutoCenterSupport = false;
};

}  // namespace OIS
