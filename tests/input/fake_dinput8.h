/*
 * Lets tests drive joystick code through the DirectInput interfaces without real hardware. A test
 * fills the device's public fields and queues entries, the code under test reads them through the
 * interface calls, and the test then looks at what the device recorded. The device normally passes
 * from makeFakeJoystick into a FakeDirectInput, which gives it up on the first CreateDevice; the
 * test's raw pointer stays good as long as the new owner lives. Effects count their updates in an
 * integer of the device that made them, so the device must outlive its effects.
 */
#pragma once
// A scripted DirectInput joystick for what SDL cannot produce: POV angles between the eight
// directions, entries of axes a device does not have, effect kinds of any GUID. It records the
// properties and effects it was asked for.

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "dinput8/dinput8.h"

class FakeEffect final : public dinput8::IDirectInputEffect {
public:
    explicit FakeEffect(int* updates) : updates_(updates) {}
    dinput8::HRESULT SetParameters(const dinput8::DIEFFECT&, dinput8::DWORD) override
    {
        // Counts the call whatever the flags say and drops the parameters, so a test can tell that
        // an update happened but not what it contained.
        ++*updates_;
        return dinput8::DI_OK;
    }
    dinput8::HRESULT Start(dinput8::DWORD, dinput8::DWORD) override { return dinput8::DI_OK; }
    dinput8::HRESULT Stop() override { return dinput8::DI_OK; }
    dinput8::HRESULT Unload() override { return dinput8::DI_OK; }

private:
    int* const updates_;
};

class FakeJoystickDevice final : public dinput8::IDirectInputDevice8 {
public:
    dinput8::DIDEVCAPS capabilities;
    std::vector<dinput8::DIDEVICEOBJECTINSTANCE> objects;
    std::vector<dinput8::DIEFFECTINFO> effects;
    std::deque<dinput8::DIDEVICEOBJECTDATA> entries;
    // Keyed by property alone: a later write replaces an earlier one, even if it was addressed to
    // a different object.
    std::map<dinput8::DiProperty, dinput8::DWORD> dword_properties;
    std::map<dinput8::DWORD, uintptr_t> app_data;  // by object id
    int effects_created = 0;
    int effect_updates = 0;

    // An entry as the device would buffer it: axis entries carry their object's application data.
    void queue(dinput8::DWORD offset, dinput8::DWORD data, uintptr_t app = 0)
    {
        // Entries come out in the order they were queued. The value is stored as given, so a test
        // must pass it in the range and encoding it wants the reader to see.
        dinput8::DIDEVICEOBJECTDATA entry;
        entry.dwOfs = offset;
        entry.dwData = data;
        entry.uAppData = app;
        entries.push_back(entry);
    }

    dinput8::HRESULT SetDataFormat(dinput8::DataFormat) override { return dinput8::DI_OK; }
    dinput8::HRESULT SetCooperativeLevel(dinput8::HWND, dinput8::DWORD) override { return dinput8::DI_OK; }
    dinput8::HRESULT SetProperty(dinput8::DiProperty property, const dinput8::DIPROPDWORD& value) override
    {
        dword_properties[property] = value.dwData;
        return dinput8::DI_OK;
    }
    // The range is accepted but not applied: queued axis values reach the reader unscaled.
    dinput8::HRESULT SetProperty(dinput8::DiProperty, const dinput8::DIPROPRANGE&) override { return dinput8::DI_OK; }
    dinput8::HRESULT SetProperty(dinput8::DiProperty, const dinput8::DIPROPPOINTER& value) override
    {
        // The property itself is not looked at, because the overload already tells that this is
        // pointer data. A second value for the same object id replaces the first.
        app_data[value.diph.dwObj] = value.uData;
        return dinput8::DI_OK;
    }
    dinput8::HRESULT GetProperty(dinput8::DiProperty, dinput8::DIPROPSTRING*) override
    {
        // The output is left untouched, so a caller has to go by the result and not read the
        // string.
        return dinput8::DIERR_UNSUPPORTED;
    }
    dinput8::HRESULT GetProperty(dinput8::DiProperty, dinput8::DIPROPDWORD*) override
    {
        return dinput8::DIERR_UNSUPPORTED;
    }
    dinput8::HRESULT Acquire() override { return dinput8::DI_OK; }
    dinput8::HRESULT Unacquire() override { return dinput8::DI_OK; }
    dinput8::HRESULT Poll() override { return dinput8::DI_OK; }
    dinput8::HRESULT GetDeviceData(dinput8::DIDEVICEOBJECTDATA* out, dinput8::DWORD* count) override
    {
        // count works both ways: the room in out on entry, the number of entries delivered on
        // return. With three entries queued and room for two, the first call delivers two, the
        // second one, and a third reports 0 with DI_OK. An overflow of the buffer is never
        // reported.
        dinput8::DWORD moved = 0;
        while (moved < *count && !entries.empty()) {
            out[moved++] = entries.front();
            entries.pop_front();
        }
        *count = moved;
        return dinput8::DI_OK;
    }
    // Refusing this leaves the buffered entries as the way to read input from the device.
    dinput8::HRESULT GetDeviceState(dinput8::DWORD, void*) override { return dinput8::DIERR_UNSUPPORTED; }
    dinput8::HRESULT GetCapabilities(dinput8::DIDEVCAPS* out) override
    {
        *out = capabilities;
        return dinput8::DI_OK;
    }
    dinput8::HRESULT EnumObjects(dinput8::LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, dinput8::DWORD) override
    {
        // The filter flags are ignored, so each object is offered until the callback says stop.
        // The callback gets the address of the vector's own element, which a change to the vector
        // could invalidate.
        for (const auto& object : objects)
            if (callback(&object, context) == dinput8::DIENUM_STOP)
                break;
        return dinput8::DI_OK;
    }
    dinput8::HRESULT EnumEffects(dinput8::LPDIENUMEFFECTSCALLBACK callback, void* context, dinput8::DWORD) override
    {
        for (const auto& effect : effects)
            if (callback(&effect, context) == dinput8::DIENUM_STOP)
                break;
        return dinput8::DI_OK;
    }
    dinput8::HRESULT CreateEffect(const dinput8::GUID&, const dinput8::DIEFFECT&,
                                  std::unique_ptr<dinput8::IDirectInputEffect>* created) override
    {
        // The GUID is not checked, so an effect of any kind can be created. The count goes up here
        // and not in SetParameters, which keeps creations and updates apart.
        ++effects_created;
        *created = std::make_unique<FakeEffect>(&effect_updates);
        return dinput8::DI_OK;
    }
};

// Hands out one prepared device (the test keeps a pointer to it).
class FakeDirectInput final : public dinput8::IDirectInput8 {
public:
    explicit FakeDirectInput(std::unique_ptr<FakeJoystickDevice> device) : device_(std::move(device)) {}
    dinput8::HRESULT EnumDevices(dinput8::DWORD, dinput8::LPDIENUMDEVICESCALLBACK, void*, dinput8::DWORD) override
    {
        // Finds nothing and never runs the callback; the prepared device can be had only through
        // CreateDevice.
        return dinput8::DI_OK;
    }
    dinput8::HRESULT CreateDevice(const dinput8::GUID&, std::unique_ptr<dinput8::IDirectInputDevice8>* device) override
    {
        // Moving the pointer out leaves it null, so a second call ends here with
        // DIERR_OBJECTNOTFOUND and leaves the caller's pointer as it was.
        if (!device_)
            return dinput8::DIERR_OBJECTNOTFOUND;
        *device = std::move(device_);
        return dinput8::DI_OK;
    }

private:
    std::unique_ptr<FakeJoystickDevice> device_;
};

// A fake joystick with the given counts of buttons and POVs and one axis object per GUID.
inline std::unique_ptr<FakeJoystickDevice> makeFakeJoystick(dinput8::DWORD buttons, dinput8::DWORD povs,
                                                            std::vector<const dinput8::GUID*> axis_kinds)
{
    auto device = std::make_unique<FakeJoystickDevice>();
    // Buttons and POVs exist only as these counts; only axes get object entries, one for each
    // GUID, so dwAxes and the object list agree.
    device->capabilities.dwButtons = buttons;
    device->capabilities.dwPOVs = povs;
    device->capabilities.dwAxes = static_cast<dinput8::DWORD>(axis_kinds.size());
    for (size_t index = 0; index < axis_kinds.size(); ++index) {
        dinput8::DIDEVICEOBJECTINSTANCE object;
        object.guidType = *axis_kinds[index];
        // The bare index is the object's id, with no type bits mixed in. That is why a test can
        // look up the tag of axis 5 as app_data.at(5).
        object.dwType = static_cast<dinput8::DWORD>(index);
        device->objects.push_back(object);
    }
    return device;
}
