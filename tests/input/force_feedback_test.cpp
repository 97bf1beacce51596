// Force feedback against a scripted DirectInput device.

#include <gtest/gtest.h>

#include <cmath>

#include "fake_dinput8.h"
#include "ois_exception.h"
#include "win32/win32_force_feedback.h"

using namespace dinput8;

namespace {

// Each test gets a new fixture, so recorded properties and effect counts start empty.
class ForceFeedbackTest : public ::testing::Test {
protected:
    FakeJoystickDevice device_;
    DIDEVCAPS capabilities_;
    // Declared last because it takes the addresses of the two members above. It is also destroyed
    // first, while the counter its effects point to still exists.
    OIS::Win32ForceFeedback feedback_{&device_, &capabilities_};
};

TEST_F(ForceFeedbackTest, MasterGainIsClampedToTheNominalRange)
{
    // The gain is the level held to 0..1 and multiplied by 10000: 0.5 gives 5000 and 1.5 gives
    // 10000. NaN has to end at 0.
    const struct {
        float level;
        DWORD gain;
    } cases[] = {{1.5f, 10000}, {-0.2f, 0}, {0.5f, 5000}, {1.0f, 10000}, {0.0f, 0}, {std::nanf(""), 0}};
    for (const auto& test : cases) {
        feedback_.setMasterGain(test.level);
        // at() throws if no gain was ever written, where operator[] would insert a 0 and let the
        // zero cases pass.
        EXPECT_EQ(device_.dword_properties.at(DIPROP_FFGAIN), test.gain) << test.level;
    }
}

TEST_F(ForceFeedbackTest, UploadingTwiceCreatesOnceThenUpdates)
{
    OIS::Effect effect(OIS::Effect::ConstantForce, OIS::Effect::Constant);
    feedback_.upload(&effect);
    // The same effect object goes in twice, so the second upload must reach SetParameters and not
    // CreateEffect.
    EXPECT_EQ(effect._handle, 0);
    feedback_.upload(&effect);
    EXPECT_EQ(device_.effects_created, 1);
    EXPECT_EQ(device_.effect_updates, 1);

    OIS::Effect custom(OIS::Effect::CustomForce, OIS::Effect::Custom);
    try {
        feedback_.upload(&custom);
        ADD_FAILURE() << "custom forces are not uploaded";
    } catch (const OIS::Exception& error) {
        EXPECT_EQ(error.eType, OIS::E_NotImplemented);
    }
}

TEST_F(ForceFeedbackTest, EffectsOfUnknownKindsAreNotOffered)
{
    DIEFFECTINFO sine;
    sine.guid = GUID_Sine;
    sine.dwEffType = DIEFT_PERIODIC;
    DIEFFECTINFO unknown;
    // The effect type is a known one, so only the GUID can be the reason to leave it out.
    unknown.guid.Data1 = 0xBADC0DE;
    unknown.dwEffType = DIEFT_CONSTANTFORCE;
    feedback_._addEffectSupport(&unknown);
    feedback_._addEffectSupport(&sine);
    EXPECT_EQ(feedback_.getSupportedEffects().size(), 1u);
    EXPECT_TRUE(feedback_.supportsEffect(OIS::Effect::PeriodicForce, OIS::Effect::Sine));
}

}  // namespace
