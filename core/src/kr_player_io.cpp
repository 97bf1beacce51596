/*
 * Appends commands to the step block's two fixed arrays. A push checks the count, fills the slot
 * at that index and only then raises the count, so the count is also the next free index.
 */
#include "kr_player_step.h"

#include <cstring>

namespace {

void fill_slot(kr_player_command& slot, uint32_t type, int32_t param1, int32_t param2, const char* text)
{
    slot.type = type;
    slot.param1 = param1;
    slot.param2 = param2;
    if (text) {
        // One byte is kept for the terminator: a 3000-byte text is cut to 2047 bytes and the
        // terminator lands at index 2047.
        const size_t length = strnlen(text, KR_PLAYER_COMMAND_TEXT_SIZE - 1);
        std::memcpy(slot.text, text, length);
        slot.text[length] = '\0';
    }
}

}  // namespace

int kr_player_push_input_command(kr_player_io* io, uint32_t type, int32_t param1, int32_t param2, const char* text)
{
    if (io->input_count >= KR_PLAYER_INPUT_SLOTS)
        return KR_PLAYER_PUSH_QUEUE_FULL;
    fill_slot(io->input[io->input_count], type, param1, param2, text);
    ++io->input_count;
    return KR_PLAYER_PUSH_OK;
}

int kr_player_push_output_command(kr_player_io* io, uint32_t type, int32_t param1, int32_t param2,
                                  const char* text)
{
    if (io->output_count >= KR_PLAYER_OUTPUT_SLOTS)
        return KR_PLAYER_PUSH_QUEUE_FULL;
    // Slots are reused from step to step and fill_slot skips a null text, so an output push never
    // hands it one.
    fill_slot(io->output[io->output_count], type, param1, param2, text ? text : "");
    ++io->output_count;
    return KR_PLAYER_PUSH_OK;
}
