#pragma once
// What the player thread does with the machine and the core: the platform context it owns and
// the core's step. The program uses ContextPlayerPlatform; tests drive the step loop with a
// scripted one. Player thread only.

#include "kr_context.h"
#include "kr_player_step.h"

class PlayerPlatform {
public:
    virtual ~PlayerPlatform() = default;

    virtual bool createContext(kr_context& context, kr_player_io& io, kr_window_handle player_window) = 0;
    virtual void destroyContext(kr_context& context) = 0;
    virtual void readInputState(kr_context& context, kr_input_state& state) = 0;
    virtual void readInputDevices(kr_context& context, kr_input_devices& devices) = 0;
    // Active: sound at full volume, input captured, lock keys sent again (the game may have
    // missed their changes). Inactive: sound muted, no input captured.
    virtual void setPlayerActive(kr_context& context, bool active) = 0;
    virtual void beginFrame(kr_context& context, bool render) = 0;
    virtual void display(kr_context& context) = 0;
    // Recreates the graphics device before the next frame (the core asked for it).
    virtual void resetGraphics(kr_context& context) = 0;
    virtual int step(kr_context& context, kr_player_io& io, double delta_seconds, bool* render) = 0;
};

// Over the platform functions and the core's kr_player_step.
class ContextPlayerPlatform final : public PlayerPlatform {
public:
    bool createContext(kr_context& context, kr_player_io& io, kr_window_handle player_window) override;
    void destroyContext(kr_context& context) override;
    void readInputState(kr_context& context, kr_input_state& state) override;
    void readInputDevices(kr_context& context, kr_input_devices& devices) override;
    void setPlayerActive(kr_context& context, bool active) override;
    void beginFrame(kr_context& context, bool render) override;
    void display(kr_context& context) override;
    void resetGraphics(kr_context& context) override;
    int step(kr_context& context, kr_player_io& io, double delta_seconds, bool* render) override;
};
