/*
 * Builds a modal from a fixed icon and tips value, a title span and, unless the text is empty, a
 * text span; without a GUI or root widget the spans carry null fonts.
 */
#include "player/waiting_modal.h"

#include <cstdint>

#include "player/player_gui.h"
#include "ui/player_gui.h"

namespace {
constexpr int32_t kWaitingIcon = 6;
constexpr uint32_t kWhite = 0xffffffff;
}  // namespace

ModalMessage waiting_modal(AbstractPlayerGUI* gui, const std::string& title, const std::string& text)
{
    const PlayerGUI* root = gui ? gui->widgetRoot() : nullptr;
    ModalMessage modal;
    modal.icon = kWaitingIcon;
    modal.tips = 1;
    modal.title.add(TextSpan(title, root ? root->fontBlack21() : nullptr, kWhite));
    if (!text.empty())
        modal.text.add(TextSpan(text, root ? root->fontLight11() : nullptr, kWhite));
    return modal;
}
