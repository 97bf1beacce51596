#pragma once
// Inside the layer: what every SDL-fed device shares (data format, cooperative level,
// acquisition and the entry buffer), and the three kinds built on it.

#include <SDL2/SDL_haptic.h>
#include <SDL2/SDL_joystick.h>

#include <deque>
#include <memory>
#include <vector>

#include "dinput8/dinput8.h"
#include "dinput8/system_state.h"

namespace dinput8 {

class SdlDevice : public IDirectInputDevice8, protected EventTarget {
public:
    ~SdlDevice() override;

    HRESULT SetDataFormat(DataFormat format) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT SetProperty(DiProperty property, const DIPROPDWORD& value) override;
    HRESULT SetProperty(DiProperty property, const DIPROPRANGE& value) override;
    HRESULT SetProperty(DiProperty property, const DIPROPPOINTER& value) override;
    HRESULT GetProperty(DiProperty property, DIPROPSTRING* value) override;
    HRESULT GetProperty(DiProperty property, DIPROPDWORD* value) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT Poll() override;
    HRESULT GetDeviceData(DIDEVICEOBJECTDATA* entries, DWORD* count) override;
    HRESULT GetDeviceState(DWORD size, void* state) override;
    HRESULT GetCapabilities(DIDEVCAPS* capabilities) override;
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags) override;
    HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACK callback, void* context, DWORD type) override;
    HRESULT CreateEffect(const GUID& kind, const DIEFFECT& effect,
                         std::unique_ptr<IDirectInputEffect>* created) override;

protected:
    explicit SdlDevice(DataFormat format) : format_(format) {}

    // With SystemState's lock held: the device's entries for one event.
    virtual void translate(const SDL_Event& event) = 0;
    void push(DWORD offset, DWORD data, uintptr_t app_data = 0);
    // With the lock held: the answer for a read, DI_OK when the device may be read.
    HRESULT readableLocked();
    bool exclusive() const { return (cooperative_flags_ & DISCL_EXCLUSIVE) != 0; }
    bool acquired() const { return acquired_; }

private:
    void onEvent(const SDL_Event& event) final;
    void unacquireLocked();

    const DataFormat format_;
    bool format_set_ = false;
    HWND window_ = 0;
    DWORD cooperative_flags_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    // Guarded by SystemState's lock from here on.
    bool acquired_ = false;
    bool lost_ = false;  // a foreground device whose window lost the focus
    size_t buffer_size_ = 0;
    bool overflow_ = false;
    DWORD sequence_ = 0;
    std::deque<DIDEVICEOBJECTDATA> buffer_;
};

class SdlKeyboard final : public SdlDevice {
public:
    SdlKeyboard() : SdlDevice(c_dfDIKeyboard) {}
    HRESULT GetDeviceState(DWORD size, void* state) override;
    HRESULT GetProperty(DiProperty property, DIPROPSTRING* value) override;

private:
    void translate(const SDL_Event& event) override;
};

class SdlMouse final : public SdlDevice {
public:
    SdlMouse() : SdlDevice(c_dfDIMouse2) {}

private:
    void translate(const SDL_Event& event) override;
};

// One SDL joystick, opened for the life of the device. Axes 0 to 5 are X, Y, Z, Rx, Ry, Rz;
// axes 6 and 7 are the two sliders; further axes, buttons and hats are not reported.
class SdlJoystick final : public SdlDevice {
public:
    static std::unique_ptr<SdlJoystick> open(SDL_JoystickID instance);
    ~SdlJoystick() override;

    HRESULT SetProperty(DiProperty property, const DIPROPDWORD& value) override;
    HRESULT SetProperty(DiProperty property, const DIPROPRANGE& value) override;
    HRESULT SetProperty(DiProperty property, const DIPROPPOINTER& value) override;
    HRESULT GetProperty(DiProperty property, DIPROPDWORD* value) override;
    HRESULT GetCapabilities(DIDEVCAPS* capabilities) override;
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags) override;
    HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACK callback, void* context, DWORD type) override;
    HRESULT CreateEffect(const GUID& kind, const DIEFFECT& effect,
                         std::unique_ptr<IDirectInputEffect>* created) override;
    using SdlDevice::GetProperty;

private:
    struct AxisObject {
        uintptr_t app_data = 0;
        LONG min = -32768;
        LONG max = 32767;
    };

    SdlJoystick(SDL_Joystick* joystick, SDL_Haptic* haptic);
    void translate(const SDL_Event& event) override;
    // The object of a property header (by id or by data-format offset); null when none.
    AxisObject* axisObject(const DIPROPHEADER& header);

    SDL_Joystick* const joystick_;  // owned, closed with the device
    SDL_Haptic* const haptic_;      // owned, or null without force feedback
    const SDL_JoystickID instance_;
    const DWORD buttons_;
    const DWORD povs_;
    std::vector<AxisObject> axes_;  // guarded by SystemState's lock
};

}  // namespace dinput8
