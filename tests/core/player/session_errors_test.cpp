// Player error codes, their names and the protocol error mapping; BehaviorException's fields.

#include <gtest/gtest.h>

#include "log_capture.h"
#include "player/behavior_exception.h"
#include "player/player_messages.h"

namespace {

// Runs a table through networkToInternal(). The mapping is not one to one: 1033 and 2052 both
// become PlayerErrorDemoGamePlayEnd, and PlayerErrorInternal is both the mapped result of 2050 and
// the fallback for types without a mapping.
TEST(SessionErrors, EveryProtocolErrorMapsToItsPlayerError)
{
    const std::pair<int32_t, PlayerError> mapping[] = {
        {1030, PlayerErrorCrashGame},         {1032, PlayerErrorLowBandwidth},
        {1033, PlayerErrorDemoGamePlayEnd},   {1034, PlayerErrorSessionTimeout},
        {1035, PlayerErrorDuplicateClient},   {1037, PlayerErrorNeedUpdateGame},
        {1038, PlayerErrorSubscriptionLimitExpired}, {2049, PlayerErrorGameNotFound},
        {2050, PlayerErrorInternal},          {2051, PlayerErrorDemoPlayEnd},
        {2052, PlayerErrorDemoGamePlayEnd},   {2053, PlayerErrorUndefinedSoftwareID},
        {2054, PlayerErrorProfile},           {2055, PlayerErrorServiceNotAvailable},
        {2056, PlayerErrorServiceLevelUp},    {2057, PlayerErrorVipServiceNotAvailable},
        {2059, PlayerErrorBadAuthorization},  {2060, PlayerErrorNotServers},
        {2063, PlayerErrorNeedUpdate},        {2066, PlayerErrorCannotOpenSession},
        {2067, PlayerErrorTooFrequentConnection},
        // Unmapped types are internal errors.
        {1031, PlayerErrorInternal}, {1036, PlayerErrorInternal}, {2058, PlayerErrorInternal},
        {2061, PlayerErrorInternal}, {2062, PlayerErrorInternal}, {2064, PlayerErrorInternal},
        {2065, PlayerErrorInternal}, {0, PlayerErrorInternal},
    };
    // The streamed value names the failing protocol code, since the loop gives every row the same
    // source position.
    for (const auto& [protocol, player] : mapping)
        EXPECT_EQ(BehaviorException::networkToInternal(protocol), player) << protocol;
}

// 2050 and 2058 both return PlayerErrorInternal, so the return value cannot tell a real mapping
// from the fallback. Only the log line does.
TEST(SessionErrors, OnlyUnmappedProtocolErrorsAreLogged)
{
    // Must exist before the calls so that their output is captured, and is flushed before it is
    // searched.
    LogCapture log;
    BehaviorException::networkToInternal(2050);
    BehaviorException::networkToInternal(2058);
    log.flush();
    EXPECT_EQ(log.matching("Failed to map network error code [2058] into internal error code").size(), 1u);
    EXPECT_TRUE(log.matching("Failed to map network error code [2050]").empty());
}

TEST(SessionErrors, NamesAreThePlayerErrorWordsExceptTheUnnamedCodes)
{
    // The codes are written as numbers, not as enumerators, so a renumbered enumerator makes the
    // test fail. A code without a name, whether inside the range like 261 or outside it like -1,
    // gives an empty string. EXPECT_STREQ would not accept a null pointer in its place.
    const std::pair<int32_t, const char*> names[] = {
        {256, "PlayerErrorInternal"}, {257, "PlayerErrorConnectionLost"},
        {258, "PlayerErrorRemoteHostNotResponding"}, {259, "PlayerErrorFirewall"},
        {260, "PlayerErrorRestApiNotResponding"}, {261, ""},
        {515, "PlayerErrorInitDirectX"}, {768, "PlayerErrorCannotUpdate"},
        {1024, "PlayerErrorBadAuthorization"}, {1025, "PlayerErrorDuplicateClient"},
        {1026, "PlayerErrorSessionTimeout"}, {1027, "PlayerErrorGameNotFound"},
        {1028, "PlayerErrorNeedUpdate"}, {1029, "PlayerErrorDemoPlayEnd"},
        {1030, "PlayerErrorExitGame"}, {1031, "PlayerErrorProfile"},
        {1032, "PlayerErrorServiceNotAvailable"}, {1033, "PlayerErrorServiceLevelUp"},
        {1040, "PlayerErrorCrashGame"}, {1041, "PlayerErrorDemoGamePlayEnd"},
        {1042, "PlayerErrorUndefinedSoftwareID"}, {1043, "PlayerErrorVipServiceNotAvailable"},
        {1044, ""}, {1045, ""}, {1046, "PlayerErrorSubscriptionLimitExpired"}, {1047, ""},
        {1048, "PlayerErrorUdpIsNotAllowed"}, {1280, "PlayerErrorNotServers"},
        {1281, "PlayerErrorLowBandwidth"}, {1282, ""}, {1283, "PlayerErrorTooFrequentConnection"},
        {0, ""}, {1, ""}, {-1, ""}, {9999, ""},
    };
    for (const auto& [code, name] : names)
        EXPECT_STREQ(playerErrorToString(code), name) << code;
}

TEST(SessionErrors, ConstructorsFillTheDocumentedFields)
{
    // Built from a player error, the exception has no protocol code of its own and reports 2050,
    // with message type 2 and an empty text.
    const BehaviorException own("what", PlayerErrorUdpIsNotAllowed, "title");
    EXPECT_EQ(own.protocolCode(), 2050);
    EXPECT_EQ(own.messageType(), 2u);
    EXPECT_EQ(own.text(), "");
    EXPECT_STREQ(own.what(), "what");

    // Here the number is a protocol code. It is kept as it is and also mapped, so 1037 gives both
    // protocolCode() 1037 and PlayerErrorNeedUpdateGame.
    const BehaviorException from_service("what", 1037, "t", "x");
    EXPECT_EQ(from_service.code(), PlayerErrorNeedUpdateGame);
    EXPECT_EQ(from_service.protocolCode(), 1037);
    EXPECT_EQ(from_service.text(), "x");

    // With a null title and no message, the name of the error code fills both what() and title().
    const BehaviorException named(PlayerErrorFirewall, nullptr);
    EXPECT_STREQ(named.what(), "PlayerErrorFirewall");
    EXPECT_EQ(named.title(), "PlayerErrorFirewall");

    // The third argument is the message type, not a player error, although 1048 is also the number
    // of one. A null title stays empty here and does not fall back to the error's name as above.
    const BehaviorException with_message("what", PlayerErrorExitGame, 1048u, nullptr);
    EXPECT_EQ(with_message.messageType(), 1048u);
    EXPECT_EQ(with_message.title(), "");
}

TEST(SessionErrors, ErrorMessageWithoutTitleLeavesItEmpty)
{
    // With a single string the first argument is the text. With two, the title comes first and the
    // text moves to second place.
    const ErrorMessage untitled("text", PlayerErrorInternal, true);
    EXPECT_EQ(untitled.type(), PLAYERMSG_ERROR);
    EXPECT_EQ(untitled.title(), "");
    EXPECT_EQ(untitled.text(), "text");
    EXPECT_TRUE(untitled.critical());
    const ErrorMessage titled("title", "text", PlayerErrorConnectionLost, false);
    EXPECT_EQ(titled.title(), "title");
    EXPECT_EQ(titled.code(), PlayerErrorConnectionLost);
}

}  // namespace
