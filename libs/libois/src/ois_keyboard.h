#pragma once
// The keyboard device and its listener. Key codes are DirectInput key codes (PC set-1 scan
// codes, 0 to 255).

#include <cstdint>
#include <string>

#include "ois_object.h"

namespace OIS {

using KeyCode = int32_t;

class KeyEvent : public EventArg {
public:
    KeyEvent(Object* device, KeyCode key, uint32_t text) : EventArg(device), key(key), text(text) {}
    const KeyCode key;
    const uint32_t text;  // the character the key typed, 0 for none
};

// Each handler answers true to go on with the capture.
class KeyListener {
public:
    virtual ~KeyListener() = default;
    virtual bool keyPressed(const KeyEvent& event) = 0;
    virtual bool keyReleased(const KeyEvent& event) = 0;
};

class Keyboard : public Object {
public:
    enum Modifier : uint32_t { Shift = 0x1, Ctrl = 0x10, Alt = 0x100 };
    enum TextTranslationMode { Off = 0, Unicode = 1, Ascii = 2 };

    virtual bool isKeyDown(KeyCode key) const = 0;
    virtual void setEventCallback(KeyListener* listener) { mListener = listener; }
    KeyListener* getEventCallback() const { return mListener; }
    virtual void setTextTranslation(TextTranslationMode mode) { mTextMode = mode; }
    TextTranslationMode getTextTranslation() const { return mTextMode; }
    // The key's name; valid until the next call.
    virtual const std::string& getAsString(KeyCode key) = 0;
    // 256 bytes: 1 for a key that is down, else 0.
    virtual void copyKeyStates(char keys[256]) const = 0;
    // Every reader and writer of the modifier mask goes through these two, so a derived
    // keyboard can keep the mask where it needs it.
    virtual uint32_t getModifiers() const { return mModifiers; }
    virtual void setModifiers(uint32_t modifiers) { mModifiers = modifiers; }
    bool isModifierDown(Modifier modifier) const { return (getModifiers() & modifier) != 0; }

protected:
    Keyboard(const std::string& vendor, bool buffered, int devID, InputManager* creator)
        : Object(vendor, OISKeyboard, buffered, devID, creator)
    {
    }

    KeyListener* mListener = nullptr;  // not owned
    TextTranslationMode mTextMode = Unicode;

private:
    uint32_t mModifiers = 0;
};

}  // namespace OIS
