#pragma once
// The command ids that GUI widgets emit on the PlayerGUI's command signal and the player states
// receive. Ids up to kGuiCommandLastClosing close an open modal message before they are emitted.

#include <cstdint>

enum GuiCommand : int32_t {
    GUI_COMMAND_NONE = -1,
    GUI_COMMAND_DECLINE = 0,  // experiment offer
    GUI_COMMAND_OK = 1,       // also accept of the experiment offer
    GUI_COMMAND_YES = 2,
    GUI_COMMAND_NO = 3,
    GUI_COMMAND_RETRY = 4,
    GUI_COMMAND_FAQ = 6,
    GUI_COMMAND_GET_HELP = 7,
    GUI_COMMAND_CAPTIONED_FIRST = 9,
    GUI_COMMAND_QUIT = 10,
    GUI_COMMAND_SUBSCRIBE = 11,
    GUI_COMMAND_REPORT_BUG = 12,
    GUI_COMMAND_CONTINUE_GAME = 15,
};

constexpr int32_t kGuiCommandLastClosing = GUI_COMMAND_RETRY;
