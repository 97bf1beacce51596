#pragma once
// A force-feedback effect: its kind, timing and the force parameters of that kind.

#include <cstdint>
#include <memory>

namespace OIS {

class ForceEffect {
public:
    virtual ~ForceEffect() = default;
};

struct Envelope {
    uint16_t attackLength = 0;
    uint16_t attackLevel = 0;
    uint16_t fadeLength = 0;
    uint16_t fadeLevel = 0;
    bool isUsed() const { return attackLength || attackLevel || fadeLength || fadeLevel; }
};

class ConstantEffect : public ForceEffect {
public:
    Envelope envelope;
    int16_t level = 5000;
};

class RampEffect : public ForceEffect {
public:
    Envelope envelope;
    int16_t startLevel = 0;
    int16_t endLevel = 0;
};

class PeriodicEffect : public ForceEffect {
public:
    Envelope envelope;
    uint16_t magnitude = 0;
    int16_t offset = 0;
    uint16_t phase = 0;
    uint32_t period = 0;
};

class ConditionalEffect : public ForceEffect {
public:
    int16_t rightCoeff = 0;
    int16_t leftCoeff = 0;
    uint16_t rightSaturation = 0;
    uint16_t leftSaturation = 0;
    uint16_t deadband = 0;
    int16_t center = 0;
};

class Effect {
public:
    enum EForce { UnknownForce = 0, ConstantForce, RampForce, PeriodicForce, ConditionalForce, CustomForce };
    enum EType {
        Unknown = 0,
        Constant,
        Ramp,
        Square,
        Triangle,
        Sine,
        SawToothUp,
        SawToothDown,
        Friction,
        Damper,
        Inertia,
        Spring,
        Custom,
    };
    enum EDirection { NorthWest, North, NorthEast, East, SouthEast, South, SouthWest, West };

    // The force parameters matching the force kind are created with the effect.
    Effect(EForce force, EType type);

    // The force parameters; raises E_NotSupported when the kind has none.
    ForceEffect* getForceEffect() const;
    void setNumAxes(int16_t axes) { mAxes = axes; }
    int16_t getNumAxes() const { return mAxes; }

    const EForce force;
    const EType type;
    EDirection direction = North;
    int16_t trigger_button = -1;
    uint32_t trigger_interval = 0;
    uint32_t replay_length = 0xFFFFFFFF;  // microseconds; this value plays until stopped
    uint32_t replay_delay = 0;
    // Given by the force-feedback device at the first upload; -1 before.
    mutable int32_t _handle = -1;

private:
    std::unique_ptr<ForceEffect> mForceEffect;
    int16_t mAxes = 1;
};

}  // namespace OIS
