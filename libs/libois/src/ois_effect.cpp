/*
 * Creates the parameter object that fits an effect's force kind along with the effect, and hands
 * it out on request.
 */
#include "ois_effect.h"

#include "ois_exception.h"

namespace OIS {

Effect::Effect(EForce force, EType type) : force(force), type(type)
{
    switch (force) {
    case ConstantForce:
        mForceEffect = std::make_unique<ConstantEffect>();
        break;
    case RampForce:
        mForceEffect = std::make_unique<RampEffect>();
        break;
    case PeriodicForce:
        mForceEffect = std::make_unique<PeriodicEffect>();
        break;
    case ConditionalForce:
        mForceEffect = std::make_unique<ConditionalEffect>();
        break;
    // UnknownForce and CustomForce end up here and leave the pointer null, which makes
    // getForceEffect throw.
    default:
        break;
    }
}

ForceEffect* Effect::getForceEffect() const
{
    if (!mForceEffect)
        OIS_EXCEPT(E_NotSupported, "Requested ForceEffect is null!");
    return mForceEffect.get();
}

}  // namespace OIS
