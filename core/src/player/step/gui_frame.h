#pragma once
// What the step's drawing, hot keys and countdown use of the in-player GUI: its layers, the
// remaining-time badge and the three input-consuming devices (the on-screen mouse and keyboard
// and the GUI itself). The in-player GUI implements it (AbstractPlayerGUI::frame); a GUI that
// draws nothing answers no frame.
// Player thread only.

#include <string>

#include "ui/notify_icon_type.h"

struct kr_context;
struct kr_font;
class VirtualDeviceAbstract;
class VirtualDeviceKeyboard;

class GuiFrame {
public:
    virtual ~GuiFrame() = default;

    // ---- The remaining-time badge
    // The badge's flag (the states turn it on); the countdown runs only while it is set.
    virtual bool isRemainingTimeShown() const = 0;
    virtual int remainingSeconds() const = 0;
    virtual void setRemainingSeconds(int seconds) = 0;

    // ---- Drawing
    // A GUI screen is up: widgets exist and a modal is open.
    virtual bool showsScreen() const = 0;
    // The loader, the GUI and the on-screen keyboard, each updated with dt and drawn while
    // active, then the GUI's cursor.
    virtual void drawLayers(kr_context* context, double dt) = 0;
    // Null when its resource is missing.
    virtual kr_font* overlayFont() const = 0;
    // The change-subscription experiment's badge advertising its hot key, and its offer panel
    // (drawn only while shown); variant is the user's country type.
    virtual void drawExperimentTip(kr_context* context, double dt, int variant) = 0;
    virtual void drawExperimentOffer(kr_context* context, double dt, bool shown, int variant) = 0;

    // ---- The devices that take the input snapshot before the game, in the order they take it
    virtual VirtualDeviceAbstract& virtualMouse() = 0;
    virtual VirtualDeviceKeyboard& virtualKeyboard() = 0;
    virtual VirtualDeviceAbstract& guiInput() = 0;
    virtual std::string keyboardHint() const = 0;
    virtual std::string mouseHint() const = 0;
    virtual void notify(kr_context* context, const std::string& text, NotifyIconType icon) = 0;
};
