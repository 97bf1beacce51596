#include "player/in_player_gui.h"

InPlayerGui::~InPlayerGui() = default;

void InPlayerGui::initialize(kr_context* context)
{
    gui_.initialize(context, resources_);
    loader_.initialize(context, resources_);
}

void InPlayerGui::releaseResources(kr_context* context)
{
    loader_.release(context, resources_);
    gui_.release(context, resources_);
    resources_.cleanup(context);
}

void InPlayerGui::setLanguage(GUILanguage language, kr_context* context)
{
    gui_.setLanguage(language, context, resources_);
}

void InPlayerGui::setCommandSlot(std::function<void(int32_t)> slot)
{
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
        gui_.closeModal();
        loader_.setKeep(true);
        loader_.activate();
    } else {
        loader_.setKeep(false);
        loader_.deactivate();
    }
}
