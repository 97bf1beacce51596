#pragma once
// The system keyboard through DirectInput: buffered key transitions (17 entries between two
// captures) or the whole key state, the modifier mask, key names and typed text.
//
// Threads: as InputManager.

#include <array>
#include <memory>
#include <string>

#include "dinput8/dinput8.h"
#include "ois_keyboard.h"

namespace OIS {

class Win32InputManager;

class Win32Keyboard final : public Keyboard {
public:
    // Entries the device keeps between two buffered captures; more are lost.
    static constexpr dinput8::DWORD KEYBOARD_DX_BUFFERSIZE = 17;

    Win32Keyboard(Win32InputManager* creator, dinput8::IDirectInput8* directInput, bool buffered,
                  dinput8::DWORD coopSettings);
    ~Win32Keyboard() override;

    bool isKeyDown(KeyCode key) const override;
    const std::string& getAsString(KeyCode key) override;
    void copyKeyStates(char keys[256]) const override;
    void setBuffered(bool buffered) override;
    void capture() override;
    void _initialize() override;

private:
    void _readBuffered();
    void _read();
    // The character the key types with the current layout and modifiers, 0 for none.
    uint32_t _translateText(KeyCode key);
    // Sends a press or release for every key whose byte differs from the copy; false when a
    // listener stopped it.
    bool _sendChangedKeys(const std::array<uint8_t, 256>& before);
    void releaseDevice();

    Win32InputManager* const mManager;
    dinput8::IDirectInput8* const mDirectInput;  // the manager's
    std::unique_ptr<dinput8::IDirectInputDevice8> mKeyboard;
    const dinput8::DWORD coopSetting;
    std::array<uint8_t, 256> KeyBuffer{};
    std::string mGetString;
};

}  // namespace OIS
