#pragma once
// Session error codes. They decide between the error screen and the end of the session and
// select the GUI's error text.

#include <cstdint>

enum PlayerError : int32_t {
    PlayerErrorNone = 0,  // a normal end (the finalization state's code)

    // Local and transport failures.
    PlayerErrorInternal = 256,
    PlayerErrorConnectionLost = 257,
    PlayerErrorRemoteHostNotResponding = 258,
    PlayerErrorFirewall = 259,
    PlayerErrorRestApiNotResponding = 260,
    PlayerErrorRestApiError = 261,
    // Graphics.
    PlayerErrorInitDirectX = 515,
    // Update.
    PlayerErrorCannotUpdate = 768,
    // Session outcomes decided by the service.
    PlayerErrorBadAuthorization = 1024,
    PlayerErrorDuplicateClient = 1025,
    PlayerErrorSessionTimeout = 1026,
    PlayerErrorGameNotFound = 1027,
    PlayerErrorNeedUpdate = 1028,
    PlayerErrorDemoPlayEnd = 1029,
    PlayerErrorExitGame = 1030,
    PlayerErrorProfile = 1031,
    PlayerErrorServiceNotAvailable = 1032,
    PlayerErrorServiceLevelUp = 1033,
    PlayerErrorCrashGame = 1040,
    PlayerErrorDemoGamePlayEnd = 1041,
    PlayerErrorUndefinedSoftwareID = 1042,
    PlayerErrorVipServiceNotAvailable = 1043,
    PlayerErrorNeedUpdateGame = 1044,
    PlayerErrorGameTimeSubscription = 1045,
    PlayerErrorSubscriptionLimitExpired = 1046,
    PlayerErrorSubscriptionPartOfDayExpired = 1047,
    PlayerErrorUdpIsNotAllowed = 1048,
    // Server selection.
    PlayerErrorNotServers = 1280,
    PlayerErrorLowBandwidth = 1281,
    PlayerErrorCannotOpenSession = 1282,
    PlayerErrorTooFrequentConnection = 1283,
};

// "PlayerError" followed by the code's word; an empty text for 0, for 261, 1044, 1045, 1047
// and 1282 (the service's logs know them without a name) and for every unknown number.
// Any thread; the text is static.
const char* playerErrorToString(int32_t code);
