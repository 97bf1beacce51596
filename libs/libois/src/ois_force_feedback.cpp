/*
 * Keeps the pairs of force and type that a device supports and tells whether a given pair is among
 * them.
 */
#include "ois_force_feedback.h"

#include "ois_exception.h"

namespace OIS {

void ForceFeedback::_addEffectTypes(Effect::EForce force, Effect::EType type)
{
    if (force <= Effect::UnknownForce || force > Effect::CustomForce || type <= Effect::Unknown || type > Effect::Custom)
        OIS_EXCEPT(E_General, "Can't add unknown effect Force/Type to the supported list");
    mSupportedEffects.emplace(force, type);
}

bool ForceFeedback::supportsEffect(Effect::EForce force, Effect::EType type) const
{
    // One force can be listed with several types, so the entries under it are compared one by one.
    const auto range = mSupportedEffects.equal_range(force);
    for (auto entry = range.first; entry != range.second; ++entry)
        if (entry->second == type)
            return true;
    return false;
}

}  // namespace OIS
