/*
 * Turns a session error code into a fixed text spelled like its enumerator. The result is a string
 * literal and never null, so it can be passed straight to a "%s" or compared as text without a
 * check.
 */
#include "player/player_error.h"

const char* playerErrorToString(int32_t code)
{
    // The switch runs over a plain int32_t and has a default, so the compiler cannot report an
    // enumerator that has no case. A code added to the enum gives the empty text until a case is
    // added here too.
    switch (code) {
    case PlayerErrorInternal: return "PlayerErrorInternal";
    case PlayerErrorConnectionLost: return "PlayerErrorConnectionLost";
    case PlayerErrorRemoteHostNotResponding: return "PlayerErrorRemoteHostNotResponding";
    case PlayerErrorFirewall: return "PlayerErrorFirewall";
    case PlayerErrorRestApiNotResponding: return "PlayerErrorRestApiNotResponding";
    case PlayerErrorInitDirectX: return "PlayerErrorInitDirectX";
    case PlayerErrorCannotUpdate: return "PlayerErrorCannotUpdate";
    case PlayerErrorBadAuthorization: return "PlayerErrorBadAuthorization";
    case PlayerErrorDuplicateClient: return "PlayerErrorDuplicateClient";
    case PlayerErrorSessionTimeout: return "PlayerErrorSessionTimeout";
    case PlayerErrorGameNotFound: return "PlayerErrorGameNotFound";
    case PlayerErrorNeedUpdate: return "PlayerErrorNeedUpdate";
    case PlayerErrorDemoPlayEnd: return "PlayerErrorDemoPlayEnd";
    case PlayerErrorExitGame: return "PlayerErrorExitGame";
    case PlayerErrorProfile: return "PlayerErrorProfile";
    case PlayerErrorServiceNotAvailable: return "PlayerErrorServiceNotAvailable";
    case PlayerErrorServiceLevelUp: return "PlayerErrorServiceLevelUp";
    case PlayerErrorCrashGame: return "PlayerErrorCrashGame";
    case PlayerErrorDemoGamePlayEnd: return "PlayerErrorDemoGamePlayEnd";
    case PlayerErrorUndefinedSoftwareID: return "PlayerErrorUndefinedSoftwareID";
    case PlayerErrorVipServiceNotAvailable: return "PlayerErrorVipServiceNotAvailable";
    case PlayerErrorSubscriptionLimitExpired: return "PlayerErrorSubscriptionLimitExpired";
    case PlayerErrorUdpIsNotAllowed: return "PlayerErrorUdpIsNotAllowed";
    case PlayerErrorNotServers: return "PlayerErrorNotServers";
    case PlayerErrorLowBandwidth: return "PlayerErrorLowBandwidth";
    case PlayerErrorTooFrequentConnection: return "PlayerErrorTooFrequentConnection";
    // Also the way out for 1282, which the session start raises: the caller gets an empty string
    // and has to log the number itself.
    default: return "";
    }
}
