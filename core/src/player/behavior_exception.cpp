/*
 * Builds the exception that carries a session failure to the Player. Each constructor fills in the
 * parts it is given and leaves the rest at the header's defaults. Only the one for service errors
 * stores a received protocol code and derives the player error from it with networkToInternal; the
 * others take a PlayerError directly and keep protocol code 2050.
 */
#include "player/behavior_exception.h"

#include "logger/logger.h"
#include "player/player_gui.h"

namespace {

// Returns a string of its own, so the exception keeps no pointer to the GUI and may outlive it.
std::string gui_title(PlayerError code, const AbstractPlayerGUI* gui)
{
    return gui ? gui->getErrorText(code) : playerErrorToString(code);
}

}  // namespace

// Both codes are kept, so an unmapped one is not lost: for 3000, code() is PlayerErrorInternal
// while protocolCode() still returns 3000. Title and text are stored as given, with no fallback to
// the GUI's wording.
BehaviorException::BehaviorException(const std::string& what, int32_t protocol_code, std::string title,
                                     std::string text)
    : AbstractException(what), code_(networkToInternal(protocol_code)), protocol_code_(protocol_code),
      title_(std::move(title)), text_(std::move(text))
{
}

BehaviorException::BehaviorException(const std::string& what, PlayerError code, std::string title)
    : AbstractException(what), code_(code), title_(std::move(title))
{
}

BehaviorException::BehaviorException(const std::string& what, PlayerError code, const AbstractPlayerGUI* gui)
    : AbstractException(what), code_(code), title_(gui_title(code, gui))
{
}

// Title and text stay empty here; whoever shows this failure has the code and the kept message to
// work from.
BehaviorException::BehaviorException(const std::string& what, PlayerError code, uint32_t message_type,
                                     std::shared_ptr<const google::protobuf::Message> server_message)
    : AbstractException(what), message_type_(message_type), server_message_(std::move(server_message)), code_(code)
{
}

BehaviorException::BehaviorException(PlayerError code, const AbstractPlayerGUI* gui)
    : AbstractException(playerErrorToString(code)), code_(code), title_(gui_title(code, gui))
{
}

// The mapping can't be reversed: 1033 and 2052 both give PlayerErrorDemoGamePlayEnd. Nor can
// code() be recomputed from protocolCode() for a failure the client raised: with
// PlayerErrorNeedUpdate the protocol code is still 2050, which maps to PlayerErrorInternal.
PlayerError BehaviorException::networkToInternal(int32_t protocol_code)
{
    switch (protocol_code) {
    case 1030: return PlayerErrorCrashGame;                 // SC_GAME_CRASH
    case 1032: return PlayerErrorLowBandwidth;              // SC_LARGE_LOSSES_UDP
    case 1033: return PlayerErrorDemoGamePlayEnd;           // SC_DEMO_PLAY_ENDED
    case 1034: return PlayerErrorSessionTimeout;            // SC_CONTROLS_TIMEOUT
    case 1035: return PlayerErrorDuplicateClient;           // SC_AUTH_DUPLICATE
    case 1037: return PlayerErrorNeedUpdateGame;            // SC_NEED_UPDATE_GAME
    case 1038: return PlayerErrorSubscriptionLimitExpired;  // SC_SUBSCRIPTION_LIMIT_TIME_EXPIRED_ERROR
    case 2049: return PlayerErrorGameNotFound;              // MC_GAME_NOT_FOUND
    case 2050: return PlayerErrorInternal;                  // MC_ERROR_IN_DEVELOPMENT, expected: no log line
    case 2051: return PlayerErrorDemoPlayEnd;               // MC_DEMO_NOT_AVAILABLE
    case 2052: return PlayerErrorDemoGamePlayEnd;           // MC_DEMO_IN_GAME_NOT_AVAILABLE
    case 2053: return PlayerErrorUndefinedSoftwareID;       // MC_UNKNOWN_CLIENT_SOFTWARE
    case 2054: return PlayerErrorProfile;                   // MC_PROFILE_ERROR
    case 2055: return PlayerErrorServiceNotAvailable;       // MC_SERVICE_NOT_AVAILABLE
    case 2056: return PlayerErrorServiceLevelUp;            // MC_SERVICE_LEVEL_UP
    case 2057: return PlayerErrorVipServiceNotAvailable;    // MC_VIP_SERVER_NOT_AVAILABLE
    case 2059: return PlayerErrorBadAuthorization;          // MC_AUTHORIZATION_FAILED
    case 2060: return PlayerErrorNotServers;                // MC_ALL_SERVERS_BUSY
    case 2063: return PlayerErrorNeedUpdate;                // MC_NEED_UPDATE
    case 2066: return PlayerErrorCannotOpenSession;         // MC_CANNOT_OPEN_SESSION
    case 2067: return PlayerErrorTooFrequentConnection;     // MC_TOO_FREQUENT_CONNECTION
    // Gaps in the numbering, such as 1036 or 2058, end here as well. A new service code needs its
    // own case above, or it is shown as an internal error.
    default:
        KR_LOG(KR_LOG_WARNING, "Failed to map network error code [%d] into internal error code", protocol_code);
        return PlayerErrorInternal;
    }
}
