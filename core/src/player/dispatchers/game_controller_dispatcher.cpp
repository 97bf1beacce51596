#include "player/dispatchers/game_controller_dispatcher.h"

#include <exception>

#include "network.pb.h"
#include "player/dispatchers/protocol_link.h"

namespace protocol = jx::network::protocol;

GameControllerDispatcher::GameControllerDispatcher(SessionHost* host, ProtocolLink* link,
                                                   const std::string& name)
    : ProtobufDispatcher(host, link, name, ErrorSeverity::Critical)
{
    setHandler(protocol::M_SET_LOG_LEVEL, [this](const ProtobufMessage& m) { SetLogLevel(m); });
}

GameControllerDispatcher::~GameControllerDispatcher() { StopLogForwarding(); }

void GameControllerDispatcher::SetLogLevel(const ProtobufMessage& message)
{
    protocol::SetLogLevel level;
    parseBody(message, level);
    // A later request replaces the level: the earlier registration goes first, or every record
    // would be sent once per request.
    StopLogForwarding();
    // The sink is named before forwarding starts: backlog records handed out while no sink is
    // named are discarded.
    korvane_log_set_forward_sink(level.level(), LogForwarder, this);
    korvane_log_start_forwarding();
    mForwarding = true;
}

void GameControllerDispatcher::StopLogForwarding()
{
    if (!mForwarding)
        return;
    mForwarding = false;
    // Waits for a forwarder call in progress: the logger calls its sinks under the lock that
    // removal takes.
    korvane_log_remove_sink(LogForwarder, nullptr);
}

void GameControllerDispatcher::LogForwarder(const korvane_log_record* record)
{
    auto* dispatcher = static_cast<GameControllerDispatcher*>(record->context);
    if (!protocol::LogLevel_IsValid(record->level))
        return;
    try {
        protocol::Log log;
        log.set_msg(record->line);
        log.set_level(static_cast<protocol::LogLevel>(record->level));
        // Quiet: the send is not logged, and a link that is down drops it without a word, so a
        // failing link cannot feed its own failure back into the log it forwards.
        dispatcher->mConnection->Send(protocol::M_LOG, &log, true);
    } catch (const std::exception&) {
        // Nothing may leave a logger sink; a record that cannot be framed is not forwarded.
    }
}
