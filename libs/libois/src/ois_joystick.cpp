/*
 * Puts a joystick state back to rest and counts its components, both by way of the lists in the
 * state, whose sizes stay as they are.
 */
#include "ois_joystick.h"

namespace OIS {

void JoyStickState::clear()
{
    for (Button& button : mButtons)
        button.pushed = false;
    for (Axis& axis : mAxes) {
        // Axis::clear leaves this flag alone and a new Axis has it false, so it is set here.
        axis.absOnly = true;
        axis.clear();
    }
    for (Pov& pov : mPOV)
        pov.direction = Pov::Centered;
    for (Slider& slider : mSliders)
        slider.abX = slider.abY = 0;
    for (Vector3& vector : mVectors)
        vector.clear();
}

int JoyStick::getNumberOfComponents(ComponentType type) const
{
    switch (type) {
    case OIS_Button:
        return static_cast<int>(mState.mButtons.size());
    case OIS_Axis:
        return static_cast<int>(mState.mAxes.size());
    case OIS_Slider:
        return static_cast<int>(mState.mSliders.size());
    case OIS_POV:
        return static_cast<int>(mState.mPOV.size());
    case OIS_Vector3:
        return static_cast<int>(mState.mVectors.size());
    default:
        return 0;
    }
}

}  // namespace OIS
