/*
 * Joins the widgets, loading screen, on-screen keyboard and shared surface cache into one GUI with
 * a common lifetime and drawing order. Most calls pass straight to one part; the work done here is
 * ordering. initialize comes before drawing, and releaseResources undoes it in reverse with the
 * same kind of context. Hints are only requested outside the frame and are queued by drawLayers.
 */
#include "player/in_player_gui.h"

InPlayerGui::~InPlayerGui() = default;

void InPlayerGui::initialize(kr_context* context)
{
    gui_.initialize(context, resources_);
    loader_.initialize(context, resources_);
    keyboard_.initialize(context, resources_);
    // The label font belongs to gui_, so gui_ has to be initialized before this line.
    keyboard_.setLabelFont(gui_.fontLight16());
}

void InPlayerGui::releaseResources(kr_context* context)
{
    keyboard_.release(context, resources_);
    loader_.release(context, resources_);
    gui_.release(context, resources_);
    // The cache goes last, since the three releases above still hand their surfaces back through
    // it.
    resources_.cleanup(context);
}

void InPlayerGui::setLanguage(GUILanguage language, kr_context* context)
{
    gui_.setLanguage(language, context, resources_);
}

void InPlayerGui::setCommandSlot(std::function<void(int32_t)> slot)
{
    // The scoped connection holds one slot at a time: a second call disconnects the earlier slot.
    command_slot_ = gui_.connectCommand([slot = std::move(slot)](int command) { slot(command); });
}

void InPlayerGui::notify(kr_context* context, const std::string& text, NotifyIconType icon)
{
    gui_.notify(context, text, icon);
}

void InPlayerGui::showModalMessage(kr_context* context, const ModalMessage& message)
{
    gui_.showModalMessage(context, message);
}

void InPlayerGui::showModalMessage(kr_context* context, const TextBlock& title, const TextBlock& text,
                                   int32_t button_set, int32_t icon, const std::vector<std::string>& captions,
                                   const std::string& image)
{
    gui_.showModalMessage(context, title, text, button_set, icon, captions, image);
}

void InPlayerGui::setProgress(int32_t percent, const std::string& text, bool display)
{
    gui_.setProgress(percent, text, display);
}

void InPlayerGui::setLoaderPinned(bool pinned)
{
    if (pinned) {
        // An open modal is closed first, so it does not cover the pinned loader, which is drawn
        // below the GUI.
        gui_.closeModal();
        loader_.setKeep(true);
        loader_.activate();
    } else {
        loader_.setKeep(false);
        loader_.deactivate();
    }
}

void InPlayerGui::showLoader(int32_t percent, const std::string& text)
{
    // Progress is set before activation, so the first frame of the loader already has the new
    // values.
    loader_.setProgress(percent, text);
    loader_.activate();
}

void InPlayerGui::showHotkeyHints()
{
    // Only Off leads to Due, and nothing returns to Off, so repeated requests show the hints once
    // per instance.
    if (hint_panel_ == HintPanel::Off)
        hint_panel_ = HintPanel::Due;
}

void InPlayerGui::drawLayers(kr_context* context, double dt)
{
    if (hint_panel_ == HintPanel::Due) {
        hint_panel_ = HintPanel::Shown;
        gui_.notify(context, keyboardHint(), NOTIFY_ICON_KEYBOARD);
        gui_.notify(context, mouseHint(), NOTIFY_ICON_MOUSE);
    }
    // Later layers cover earlier ones: loader, widgets, keyboard, then the cursor on top. Inactive
    // layers are updated too, and activity is read after the update, so a layer that switches
    // itself on or off there does so in this frame.
    for (AbstractComponent* layer : {static_cast<AbstractComponent*>(&loader_), static_cast<AbstractComponent*>(&gui_),
                                     static_cast<AbstractComponent*>(&keyboard_)}) {
        layer->update(dt);
        if (layer->isActive())
            layer->draw(context);
    }
    gui_.drawCursor(context);
}
