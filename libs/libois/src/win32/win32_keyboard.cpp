/*
 * Keeps a table of 256 key states in step with the system keyboard and reports presses and
 * releases to a listener. Buffered captures apply the entries one by one and send events;
 * unbuffered ones read the whole table without events. Both paths store a modifier mask derived
 * from the keys. After another program has held the keyboard, a buffered capture also compares the
 * table with a fresh reading and sends the differences. Changing the mode rebuilds the device.
 */
#include "win32/win32_keyboard.h"

#include "dinput8/system_input.h"
#include "input/scan_codes.h"
#include "ois_exception.h"
#include "win32/win32_device_setup.h"
#include "win32/win32_input_manager.h"

using namespace dinput8;

namespace OIS {
namespace {

using scan_code::kLeftAlt;
using scan_code::kLeftControl;
using scan_code::kLeftShift;
using scan_code::kRightAlt;
using scan_code::kRightControl;
using scan_code::kRightShift;

// The modifier bit a key code stands for, 0 for other keys.
uint32_t modifierOf(KeyCode key)
{
    switch (key) {
    case kLeftControl:
    case kRightControl:
        return Keyboard::Ctrl;
    case kLeftShift:
    case kRightShift:
        return Keyboard::Shift;
    case kLeftAlt:
    case kRightAlt:
        return Keyboard::Alt;
    default:
        return 0;
    }
}

// Set while a re-acquisition was refused: the next successful capture catches up with every key
// that changed meanwhile. One flag for the whole program: the refusal is about the foreground,
// not about one keyboard.
bool verifyAfterAltTab = false;

}  // namespace

Win32Keyboard::Win32Keyboard(Win32InputManager* creator, IDirectInput8* directInput, bool buffered, DWORD coopSettings)
    : Keyboard(creator->inputSystemName(), buffered, 0, creator),
      mManager(creator),
      mDirectInput(directInput),
      coopSetting(coopSettings)
{
    mManager->_setKeyboardUsed(true);
}

Win32Keyboard::~Win32Keyboard()
{
    // Released before the flag is cleared, so that no second keyboard is created while this one is
    // still held.
    releaseDevice();
    mManager->_setKeyboardUsed(false);
}

void Win32Keyboard::releaseDevice()
{
    if (mKeyboard) {
        mKeyboard->Unacquire();
        mKeyboard.reset();
    }
}

void Win32Keyboard::_initialize()
{
    setModifiers(0);
    mKeyboard = _createBoundDevice(*mDirectInput, {GUID_SysKeyboard, c_dfDIKeyboard, mManager->getWindowHandle(),
                                                   coopSetting, mBuffered ? KEYBOARD_DX_BUFFERSIZE : 0,
                                                   "Win32Keyboard::Win32Keyboard >> Could not init device!",
                                                   "Win32Keyboard::Win32Keyboard >> format error!",
                                                   "Win32Keyboard::Win32Keyboard >> buffer error!"});
    _acquireOrRaise(*mKeyboard, "Win32Keyboard::Win32Keyboard >> aquire error!");
}

void Win32Keyboard::capture()
{
    if (mBuffered)
        _readBuffered();
    else
        _read();
}

void Win32Keyboard::_readBuffered()
{
    DIDEVICEOBJECTDATA entries[KEYBOARD_DX_BUFFERSIZE];
    DWORD count = KEYBOARD_DX_BUFFERSIZE;
    const HRESULT read = mKeyboard->GetDeviceData(entries, &count);
    if (read != DI_OK) {
        // Lost or overflowed: nothing of this batch can be trusted to be complete.
        HRESULT acquired = mKeyboard->Acquire();
        if (acquired == DIERR_OTHERAPPHASPRIO)
            verifyAfterAltTab = true;
        while (acquired == DIERR_INPUTLOST)
            acquired = mKeyboard->Acquire();
        // KeyBuffer is left as it was, which lets a later capture find the changes by comparison.
        return;
    }

    // Listeners see the mask as it was before the batch; it is stored once at the end.
    uint32_t modifiers = getModifiers();
    for (DWORD index = 0; index < count; ++index) {
        // The mask keeps the offset within the 256 entries of KeyBuffer.
        const KeyCode key = static_cast<KeyCode>(entries[index].dwOfs & 0xFF);
        KeyBuffer[key] = static_cast<uint8_t>(entries[index].dwData);
        bool go_on = true;
        if (entries[index].dwData & 0x80) {
            modifiers |= modifierOf(key);
            if (mListener)
                go_on = mListener->keyPressed(KeyEvent(this, key, _translateText(key)));
        } else {
            modifiers &= ~modifierOf(key);
            if (mListener)
                go_on = mListener->keyReleased(KeyEvent(this, key, 0));
        }
        // Leaves the loop but not the method, so the modifiers gathered so far are still stored.
        if (!go_on)
            break;
    }
    setModifiers(modifiers);

    if (verifyAfterAltTab) {
        // _read overwrites KeyBuffer, so the old states are copied for the comparison.
        const std::array<uint8_t, 256> before = KeyBuffer;
        _read();
        if (_sendChangedKeys(before))
            verifyAfterAltTab = false;
    }
}

bool Win32Keyboard::_sendChangedKeys(const std::array<uint8_t, 256>& before)
{
    for (KeyCode key = 0; key < 256; ++key) {
        // Without a listener every key is skipped and the result is true, which clears
        // verifyAfterAltTab.
        if (KeyBuffer[key] == before[key] || !mListener)
            continue;
        const bool go_on = KeyBuffer[key] ? mListener->keyPressed(KeyEvent(this, key, _translateText(key)))
                                          : mListener->keyReleased(KeyEvent(this, key, 0));
        if (!go_on)
            return false;
    }
    return true;
}

void Win32Keyboard::_read()
{
    HRESULT read = mKeyboard->GetDeviceState(static_cast<DWORD>(KeyBuffer.size()), KeyBuffer.data());
    if (read == DIERR_INPUTLOST || read == DIERR_NOTACQUIRED) {
        // Skips the second read when another program has priority on the keyboard.
        if (mKeyboard->Acquire() != DIERR_OTHERAPPHASPRIO)
            mKeyboard->GetDeviceState(static_cast<DWORD>(KeyBuffer.size()), KeyBuffer.data());
    }
    // Rebuilt from nothing, so a modifier released unseen does not linger in the mask.
    uint32_t modifiers = 0;
    for (KeyCode key : {kLeftControl, kRightControl, kLeftShift, kRightShift, kLeftAlt, kRightAlt})
        if (KeyBuffer[key] & 0x80)
            modifiers |= modifierOf(key);
    setModifiers(modifiers);
}

uint32_t Win32Keyboard::_translateText(KeyCode key)
{
    if (mTextMode == Off)
        return 0;
    return ToUnicode(static_cast<uint8_t>(key));
}

bool Win32Keyboard::isKeyDown(KeyCode key) const
{
    return key >= 0 && key < static_cast<KeyCode>(KeyBuffer.size()) && (KeyBuffer[key] & 0x80) != 0;
}

const std::string& Win32Keyboard::getAsString(KeyCode key)
{
    DIPROPSTRING name;
    name.diph.dwHow = DIPH_BYOFFSET;
    name.diph.dwObj = static_cast<DWORD>(key);
    // Out-of-range codes, a missing device and a failed lookup all use the fallback: key 300 gives
    // "Key_300".
    if (key >= 0 && key <= 0xFF && mKeyboard && SUCCEEDED(mKeyboard->GetProperty(DIPROP_KEYNAME, &name)))
        mGetString = name.wsz;
    else
        mGetString = "Key_" + std::to_string(key);
    // A reference to a member, which the next call overwrites; a caller that keeps the name must
    // copy it.
    return mGetString;
}

void Win32Keyboard::copyKeyStates(char keys[256]) const
{
    // Any nonzero state becomes 1; the caller's array must have room for 256 entries.
    for (size_t key = 0; key < KeyBuffer.size(); ++key)
        keys[key] = KeyBuffer[key] ? 1 : 0;
}

void Win32Keyboard::setBuffered(bool buffered)
{
    if (buffered == mBuffered)
        return;
    // The buffer size is chosen when the device is set up, so the old one is released and a new
    // one bound for the new mode. mBuffered has to change before _initialize, which reads it.
    releaseDevice();
    mBuffered = buffered;
    _initialize();
}

}  // namespace OIS
