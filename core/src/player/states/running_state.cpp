#include "player/states/running_state.h"

#include "ga/ga_events.h"
#include "input/input_state.h"
#include "logger/logger.h"
#include "player/player_messages.h"
#include "player/state_host.h"

void PlayerStateRunning::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player entered state");
    // Unblocked at once, not through a posted message: that would be handled at the next drain,
    // after this step's input turn, which would drop the key-0 press below while still blocked.
    mHost->setBlockSendInputs(false);
    ThreadMessagePool& pool = mHost->pool();
    pool.post<SimpleMessage>(PLAYERMSG_RESEND_CLIPBOARD);
    pool.post<SimpleMessage>(PLAYERMSG_SEND_KEYBOARD_LOCALE);
    // A press and a release of key index 0 make the input service send the lock keys' state, so
    // the game gets the user's Caps, Num and Scroll Lock on every return to it.
    if (kr_input_state* input = context.input_state) {
        input->key_states[0] = 0;
        input->key_transitions[0] = static_cast<uint8_t>(input->key_transitions[0] + 2);
    }
    mHost->startStatisticsUpload();
    mHost->setGACategory(GAEC_START_PLAY);
}

void PlayerStateRunning::deactivate(const PlayerStateContext&)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_DEBUG, "Player leaved state");
    mHost->pool().post<ArgsMessageBase<bool>>(PLAYERMSG_BLOCK_SEND_INPUTS, true);
    mHost->stopStatisticsUpload();
}
