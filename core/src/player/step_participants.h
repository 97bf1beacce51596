#pragma once
// The parts that take a turn in the Player's step besides the Player's own work: the countdown,
// the demo launch poll, the hot keys, the media services, the drawing and the statistics
// commit's countdown tick. Each is built and registered by the part that owns it (through
// PlayerComponents::addStepParticipants) under the stage whose turn it takes; Player::step runs
// the stages in their place of the step, so the step's order is written once, there.
//
// Threading: player thread only.

#include <memory>
#include <utility>
#include <vector>

struct kr_args;
struct kr_context;
struct kr_input_devices;
struct kr_input_state;
struct kr_player_io;

// The stages of the step that participants fill, in the order of the step.
enum class StepStage {
    Countdown,      // after the statistics frame update: the countdown accumulates the delta
    DemoPoll,       // before the control session runs: the demo launch server is polled
    HotKeys,        // after the host commands, before the message drain: the input snapshot
    MediaServices,  // after the pending output, while a state is current
    Drawing,        // after the media services
    Commit,         // after the statistics commit: the countdown ticks
};

// What a participant sees of one step.
struct StepContext {
    kr_context* context;
    kr_player_io* io;
    double delta_seconds;
    bool* render;  // the render flag the shell reads after the step
    kr_input_state* input_state;  // inside io: the snapshot the input service sends later in the step
    const kr_input_devices* input_devices = nullptr;  // inside io: the devices the shell reported
};

class StepParticipant {
public:
    virtual ~StepParticipant() = default;

    // The first step's start-up, once the analytics are initialised and before the session
    // starts (the host audio callback of the start-up block is taken over here).
    virtual void start(kr_context* /*context*/, const kr_args& /*args*/) {}
    // The participant's turn in every step at its stage.
    virtual void step(const StepContext& step) = 0;
    // A stop request: the session closes, what runs is disconnected.
    virtual void stop() {}
    // The player window lost the focus.
    virtual void deactivate() {}
};

class StepParticipants {
public:
    // Participants of one stage take their turns in the order they were added.
    void add(StepStage stage, std::unique_ptr<StepParticipant> participant)
    {
        participants_.emplace_back(stage, std::move(participant));
    }

    void start(kr_context* context, const kr_args& args)
    {
        for (auto& [stage, participant] : participants_)
            participant->start(context, args);
    }
    void step(StepStage stage, const StepContext& step)
    {
        for (auto& [participant_stage, participant] : participants_)
            if (participant_stage == stage)
                participant->step(step);
    }
    void stop()
    {
        for (auto& [stage, participant] : participants_)
            participant->stop();
    }
    void deactivate()
    {
        for (auto& [stage, participant] : participants_)
            participant->deactivate();
    }

private:
    std::vector<std::pair<StepStage, std::unique_ptr<StepParticipant>>> participants_;
};
