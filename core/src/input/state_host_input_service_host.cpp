/*
 * Forwards what the input service reports to the Player through two routes. Lost links, errors and
 * clipboard text are posted to the message pool, to be handled when the Player takes them from
 * there; behaviour exceptions and statistics are direct calls on the host, made before the method
 * returns.
 */
#include "input/state_host_input_service_host.h"

#include "input/input_service.h"
#include "player/behavior_exception.h"
#include "player/player_messages.h"
#include "player/statistics/player_statistics.h"

void StateHostInputServiceHost::raiseBehaviorException(const BehaviorException& exception, bool critical)
{
    host_.raiseBehaviorException(exception, critical);
}

void StateHostInputServiceHost::inputLinkLost()
{
    host_.pool().post<SimpleMessage>(PLAYERMSG_INPUTS_CONNECTION_RESET);
}

void StateHostInputServiceHost::postInputError(const std::string& text)
{
    // The error code is PlayerErrorConnectionLost whatever the text says.
    host_.pool().post<ErrorMessage>(text, PlayerErrorConnectionLost, false);
}

void StateHostInputServiceHost::updateInputFlushInterval(uint64_t microseconds)
{
    host_.statistics().updateInputFlushInterval(microseconds);
}

void StateHostInputServiceHost::updateInputFlushCounts(uint32_t bytes, uint32_t count)
{
    host_.statistics().updateInputFlushCounts(bytes, count);
}

void StateHostInputServiceHost::updateInputStreamStatistics(const jx::network::protocol::InputStats& stats)
{
    host_.statistics().updateInputFeedback(stats);
}

// Passes the pool's result back to the caller; the other two posts here drop it.
bool StateHostInputServiceHost::setHostClipboard(std::string text)
{
    // The text travels by a move: the message holds its own std::string, and the pool moves
    // messages, never copies their bytes.
    return host_.pool().post<ArgsMessageBase<std::string>>(PLAYERMSG_SET_HOST_CLIPBOARD, std::move(text));
}

std::unique_ptr<AbstractInputService> createPlayerInputService(StateHost& host)
{
    // The service takes ownership of the adapter, but the adapter holds only a reference to the
    // StateHost, which must therefore outlive the service.
    return std::make_unique<InputService>(std::make_unique<StateHostInputServiceHost>(host),
                                          host.connectionManager());
}
