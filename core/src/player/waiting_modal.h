#pragma once
// The modal of the screens on which the user waits (the server search, the queue, the loading,
// the saving at the close): the hourglass picture, the title in Roboto-Black 21 and the text in
// Roboto-Light 11, both white, with the tips below. No fonts where the GUI draws nothing.

#include <string>

#include "ui/text_block.h"

class AbstractPlayerGUI;

ModalMessage waiting_modal(AbstractPlayerGUI* gui, const std::string& title, const std::string& text);
