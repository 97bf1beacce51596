/*
 * Implements the buffered device shared by keyboard and mouse, and the translation of SDL events
 * into their entries. A caller sets the data format, the cooperative level and a buffer size, then
 * acquires the device; from then on onEvent passes events to the subclass's translate, which calls
 * push, and GetDeviceData drains the result. The mutex of SystemState guards the buffer and the
 * acquired, lost and overflow flags, since events and reads may come from different threads.
 * Losing focus only marks the device, and the next read reports it.
 */
#include "dinput8/sdl_device.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "dinput8/key_codes.h"

namespace dinput8 {

SdlDevice::~SdlDevice()
{
    std::lock_guard<std::mutex> lock(SystemState::instance().mutex());
    unacquireLocked();
}

// A device has one fixed format; this call merely confirms it, and Acquire refuses until it has
// succeeded.
HRESULT SdlDevice::SetDataFormat(DataFormat format)
{
    if (format != format_)
        return DIERR_INVALIDPARAM;
    format_set_ = true;
    return DI_OK;
}

HRESULT SdlDevice::SetCooperativeLevel(HWND window, DWORD flags)
{
    // Exactly one flag of each pair must be set: 0x5 (exclusive, foreground) passes, while 0x3
    // names both sharing modes and no scope and is rejected.
    const bool one_sharing = ((flags & DISCL_EXCLUSIVE) != 0) != ((flags & DISCL_NONEXCLUSIVE) != 0);
    const bool one_scope = ((flags & DISCL_FOREGROUND) != 0) != ((flags & DISCL_BACKGROUND) != 0);
    if (!one_sharing || !one_scope || !IsWindow(window))
        return DIERR_INVALIDPARAM;
    window_ = window;
    cooperative_flags_ = flags;
    return DI_OK;
}

HRESULT SdlDevice::SetProperty(DiProperty property, const DIPROPDWORD& value)
{
    if (property != DIPROP_BUFFERSIZE || value.diph.dwHow != DIPH_DEVICE)
        return DIERR_UNSUPPORTED;
    std::lock_guard<std::mutex> lock(SystemState::instance().mutex());
    buffer_size_ = value.dwData;
    // Shrinking discards the newest entries and keeps the oldest, in line with push, which drops
    // what arrives at a full buffer.
    while (buffer_.size() > buffer_size_)
        buffer_.pop_back();
    return DI_OK;
}

HRESULT SdlDevice::SetProperty(DiProperty, const DIPROPRANGE&) { return DIERR_UNSUPPORTED; }
HRESULT SdlDevice::SetProperty(DiProperty, const DIPROPPOINTER&) { return DIERR_UNSUPPORTED; }
HRESULT SdlDevice::GetProperty(DiProperty, DIPROPSTRING*) { return DIERR_UNSUPPORTED; }
HRESULT SdlDevice::GetProperty(DiProperty, DIPROPDWORD*) { return DIERR_UNSUPPORTED; }

HRESULT SdlDevice::Acquire()
{
    SystemState& state = SystemState::instance();
    std::lock_guard<std::mutex> lock(state.mutex());
    if (!format_set_)
        return DIERR_INVALIDPARAM;
    // A lost device still counts as acquired, so it must get past this test to be acquired again.
    if (acquired_ && !lost_)
        return DI_NOEFFECT;
    if ((cooperative_flags_ & DISCL_FOREGROUND) && state.foreground() != window_)
        return DIERR_OTHERAPPHASPRIO;
    acquired_ = true;
    lost_ = false;
    state.attach(this);
    return DI_OK;
}

HRESULT SdlDevice::Unacquire()
{
    std::lock_guard<std::mutex> lock(SystemState::instance().mutex());
    if (!acquired_)
        return DI_NOEFFECT;
    unacquireLocked();
    return DI_OK;
}

// The caller must hold the mutex, which is not recursive; that is why the destructor and
// readableLocked come here and not to Unacquire. The sequence counter is left alone, so numbering
// continues after the next Acquire.
void SdlDevice::unacquireLocked()
{
    SystemState::instance().detach(this);
    acquired_ = false;
    lost_ = false;
    overflow_ = false;
    buffer_.clear();
}

HRESULT SdlDevice::Poll()
{
    std::lock_guard<std::mutex> lock(SystemState::instance().mutex());
    const HRESULT readable = readableLocked();
    // Events arrive by themselves: like a device that needs no polling.
    return FAILED(readable) ? readable : DI_NOEFFECT;
}

// Reports a loss once: the first read answers DIERR_INPUTLOST and unacquires the device, later
// ones answer DIERR_NOTACQUIRED until Acquire succeeds. The caller holds the mutex.
HRESULT SdlDevice::readableLocked()
{
    if (lost_) {
        unacquireLocked();
        return DIERR_INPUTLOST;
    }
    return acquired_ ? DI_OK : DIERR_NOTACQUIRED;
}

HRESULT SdlDevice::GetDeviceData(DIDEVICEOBJECTDATA* entries, DWORD* count)
{
    if (!count || (*count > 0 && !entries))
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(SystemState::instance().mutex());
    const HRESULT readable = readableLocked();
    if (FAILED(readable)) {
        *count = 0;
        return readable;
    }
    // Takes the oldest entries first: with 5 buffered and *count at 3, three are moved and two
    // stay for the next call.
    const DWORD moved = static_cast<DWORD>(std::min<size_t>(*count, buffer_.size()));
    std::copy_n(buffer_.begin(), moved, entries);
    buffer_.erase(buffer_.begin(), buffer_.begin() + moved);
    *count = moved;
    // Clears the flag while reading it, so an overflow is reported once. DI_BUFFEROVERFLOW is a
    // success code, and the moved entries are valid.
    return std::exchange(overflow_, false) ? DI_BUFFEROVERFLOW : DI_OK;
}

HRESULT SdlDevice::GetDeviceState(DWORD, void*) { return DIERR_UNSUPPORTED; }
HRESULT SdlDevice::GetCapabilities(DIDEVCAPS*) { return DIERR_UNSUPPORTED; }
HRESULT SdlDevice::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK, void*, DWORD) { return DI_OK; }
HRESULT SdlDevice::EnumEffects(LPDIENUMEFFECTSCALLBACK, void*, DWORD) { return DI_OK; }

HRESULT SdlDevice::CreateEffect(const GUID&, const DIEFFECT&, std::unique_ptr<IDirectInputEffect>*)
{
    return DIERR_UNSUPPORTED;
}

// Takes no lock itself and relies on the caller holding the mutex.
void SdlDevice::onEvent(const SDL_Event& event)
{
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
        (cooperative_flags_ & DISCL_FOREGROUND) && event.window.windowID == window_) {
        // acquired_ stays set so that readableLocked can tell a loss from a device that was never
        // acquired. Until then further events are dropped.
        lost_ = true;
        buffer_.clear();
        return;
    }
    if (!lost_)
        translate(event);
}

void SdlDevice::push(DWORD offset, DWORD data, uintptr_t app_data)
{
    if (buffer_.size() >= buffer_size_) {
        // A size of 0 means buffering is off, so nothing counts as lost.
        overflow_ = buffer_size_ > 0;
        return;
    }
    DIDEVICEOBJECTDATA entry;
    entry.dwOfs = offset;
    entry.dwData = data;
    entry.dwTimeStamp = SDL_GetTicks();
    // Advances for stored entries only; dropped ones leave no gap in the numbers.
    entry.dwSequence = ++sequence_;
    entry.uAppData = app_data;
    buffer_.push_back(entry);
}

void SdlKeyboard::translate(const SDL_Event& event)
{
    if ((event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) || event.key.repeat)
        return;  // the keyboard reports transitions, never the typematic repeat
    if (const uint8_t key = KeyCodeFromSdl(event.key.keysym.scancode))
        push(key, event.type == SDL_KEYDOWN ? 0x80 : 0);
}

HRESULT SdlKeyboard::GetDeviceState(DWORD size, void* state)
{
    SystemState& system = SystemState::instance();
    if (size != system.keys().size() || !state)
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(system.mutex());
    const HRESULT readable = readableLocked();
    if (FAILED(readable))
        return readable;
    // Copies the shared key state, not this device's buffer, so the call consumes no entries.
    std::memcpy(state, system.keys().data(), size);
    return DI_OK;
}

HRESULT SdlKeyboard::GetProperty(DiProperty property, DIPROPSTRING* value)
{
    // The upper bound keeps the cast below from wrapping: 0x164 would otherwise be answered as
    // 0x64, the F13 key.
    if (property != DIPROP_KEYNAME || !value || value->diph.dwHow != DIPH_BYOFFSET || value->diph.dwObj > 0xFF)
        return DIERR_INVALIDPARAM;
    const SDL_Scancode scancode = SdlFromKeyCode(static_cast<uint8_t>(value->diph.dwObj));
    const char* name = scancode == SDL_SCANCODE_UNKNOWN ? "" : SDL_GetScancodeName(scancode);
    if (!name || !*name)
        return DIERR_OBJECTNOTFOUND;
    value->wsz = name;
    return DI_OK;
}

namespace {

constexpr DWORD kWheelDelta = 120;  // one notch of the wheel, as the system counts it

// The mouse data format's button number of an SDL button; -1 for none.
int mouseButtonIndex(uint8_t sdl_button)
{
    switch (sdl_button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:  // X1, X2 and the further buttons in order
        // SDL numbers X1 as 4, so buttons 4 to 8 become 3 to 7, and 9 and above give -1.
        return sdl_button >= SDL_BUTTON_X1 && sdl_button < SDL_BUTTON_X1 + DIMOUSE_BUTTON_COUNT - 3
                   ? sdl_button - SDL_BUTTON_X1 + 3
                   : -1;
    }
}

}  // namespace

void SdlMouse::translate(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            return;
        // Each axis that moved gets its own entry. The cast keeps the bits of a negative value: -3
        // is stored as 0xFFFFFFFD and reads back as -3 through LONG.
        if (event.motion.xrel != 0)
            push(DIMOFS_X, static_cast<DWORD>(event.motion.xrel));
        if (event.motion.yrel != 0)
            push(DIMOFS_Y, static_cast<DWORD>(event.motion.yrel));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = mouseButtonIndex(event.button.button);
        if (event.button.which != SDL_TOUCH_MOUSEID && button >= 0)
            push(DIMOFS_BUTTON0 + button, event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0);
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID || event.wheel.y == 0)
            return;
        // A flipped wheel reports the opposite sign, so it is negated first; y = 2 then gives -2
        // notches and an entry of -240.
        const int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        push(DIMOFS_Z, static_cast<DWORD>(notches * static_cast<int32_t>(kWheelDelta)));
        break;
    }
    default:
        break;
    }
}

}  // namespace dinput8
