/*
 * Runs ClientAPI against a local ServicePeer and checks both ends of the exchange: what the peer
 * received, and what the client reports afterwards. The path segment after /api/ selects how the
 * peer answers, so one peer can serve several outcomes. Received requests are taken one at a time
 * with next_request(), in the order they arrived. A refusal the service spelled out shows in
 * answer_code(), while an answer the client could not use shows in has_error().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "log_capture.h"
#include "restapi/kibana_statistics_record.h"
#include "restapi/client_api.h"
#include "service_peer.h"

namespace {

constexpr const char* kPartner = "lumsel";
constexpr const char* kApiKey = "partner-secret-key";
constexpr const char* kGameId = "1234";
constexpr const char* kExpectedKey = "key-7f3a";
constexpr const char* kExpectedPlayUrl = "https://play.example/start?session=42";

// With the default key the peer accepts what partner_client() signs; any other key makes the two
// sides disagree and the peer answers with a refusal.
ServicePeer partner_service(const char* key = kApiKey)
{
    return ServicePeer({"--partner", kPartner, "--key", key, "--game-id", kGameId});
}

// The mode becomes part of the base URL: "ok" gives /api/ok/, to which request_play() adds
// games/lumsel/play.
ClientAPI partner_client(const ServicePeer& service, const std::string& mode)
{
    return ClientAPI(service.url("/api/" + mode + "/"), "", kApiKey, kPartner, "en");
}

TEST(ClientApi, PostSendsTheParametersAsAJsonBodyOnly)
{
    ServicePeer service;
    ClientAPI api(service.url("/api/ok/"), "", "", "", "");
    // The first argument selects the method: true sends a POST, false a GET.
    ClientAPI::Request request(true, true);
    request.add("count", int32_t{-7});
    request.add("ratio", 2.5f);
    // Too large for 32 bits, so a narrowed value would show up in the body.
    request.add("big", int64_t{9000000000});
    request.add("text", std::string("a \"quoted\" & spaced?"));
    ASSERT_TRUE(api.request("things", request));
    EXPECT_FALSE(api.has_error());
    EXPECT_EQ(api.answer_code(), 0);

    const auto received = service.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, "POST");
    EXPECT_EQ(received->target, "/api/ok/things");
    EXPECT_EQ(received->content_type, "application/json");
    EXPECT_EQ(received->accept, "application/json, text/plain, */*");
    // Members keep the order of the add() calls and numbers travel as quoted strings, the float
    // with six decimals. Quotes are escaped for JSON, but the ampersand, space and question mark
    // stay as they are because nothing here passes through a URL.
    EXPECT_EQ(received->body, R"({"count":"-7","ratio":"2.500000","big":"9000000000","text":"a \"quoted\" & spaced?"})");
}

TEST(ClientApi, GetSendsAnEscapedQueryOnlyWhenThereAreParameters)
{
    ServicePeer service;
    ClientAPI api(service.url("/api/ok/"), "", "", "", "");
    ClientAPI::Request bare(false, true);
    ASSERT_TRUE(api.request("status", bare));
    ClientAPI::Request with_query(false, false);
    with_query.add("name", std::string("x y&z"));
    with_query.add("n", int32_t{3});
    ASSERT_TRUE(api.request("status", with_query));

    const auto first = service.next_request();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->method, "GET");
    // Without parameters the target ends at the path, with no trailing question mark.
    EXPECT_EQ(first->target, "/api/ok/status");
    const auto second = service.next_request();
    ASSERT_TRUE(second);
    // The ampersand inside the value must become %26, or the peer would read "z" as a parameter of
    // its own.
    EXPECT_EQ(second->target, "/api/ok/status?name=x%20y%26z&n=3");
    EXPECT_EQ(second->body, "");
}

// Separates a refusal from a failure: code5 is a well-formed answer, so the error flag stays clear
// and the code is 5. The last three modes give no usable answer and raise the flag, and for them
// the code is not compared.
TEST(ClientApi, PlayRequestOutcomes)
{
    struct Case {
        const char* mode;
        bool accepted;
        bool error_flag;
        int code;
        const char* log_line;  // expected at level 6, or null
    };
    const Case cases[] = {
        {"ok", true, false, 0, nullptr},
        {"code5", false, false, 5, nullptr},
        {"noerror", false, true, 0, nullptr},
        {"nonjson", false, true, 0, "requestParseJSON false"},
        {"status500", false, true, 0, "request_result false"},
    };
    ServicePeer service = partner_service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        LogCapture log;
        ClientAPI api = partner_client(service, c.mode);
        // Preset text shows that a failed request leaves both outputs untouched, not cleared.
        std::string key = "unchanged", play_url = "unchanged";
        EXPECT_EQ(api.request_play(kGameId, "uid-1", "person-2", "auth-token-value", "config-4", key, play_url),
                  c.accepted);
        EXPECT_EQ(api.has_error(), c.error_flag);
        if (!c.error_flag) {
            EXPECT_EQ(api.answer_code(), c.code);
        }
        EXPECT_EQ(key, c.accepted ? kExpectedKey : "unchanged");
        EXPECT_EQ(play_url, c.accepted ? kExpectedPlayUrl : "unchanged");
        if (c.log_line) {
            EXPECT_TRUE(log.wait_for(c.log_line));
        }
        // Takes this case's request off the queue and proves that the failing modes also reached
        // the service.
        ASSERT_TRUE(service.next_request());
    }
}

TEST(ClientApi, PlayRequestIsSignedAndLogsNoSecrets)
{
    ServicePeer service = partner_service();
    LogCapture log;
    ClientAPI api = partner_client(service, "ok");
    std::string key, play_url;
    ASSERT_TRUE(api.request_play(kGameId, "uid 1", "person-2", "auth-token-value", "config-4", key, play_url));
    const auto received = service.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->path, "/api/ok/games/lumsel/play");
    // The signature differs from run to run, so the query is compared as a prefix ending right
    // after "signature="; rfind with position 0 matches at the start or not at all. The space in
    // the uid arrives as %20.
    EXPECT_EQ(received->query.rfind("lang=en&lumsel_uid=uid%201&union_person_id=person-2&union_auth_token="
                                    "auth-token-value&play_configuration=config-4&signature=",
                                    0),
              0u)
        << received->query;

    // A signature over another key is refused by the service.
    ServicePeer strict = partner_service("another-key");
    ClientAPI refused = partner_client(strict, "ok");
    EXPECT_FALSE(refused.request_play(kGameId, "uid 1", "person-2", "auth-token-value", "config-4", key, play_url));
    // The refusal is still a valid answer, so it is told through the code and message and not
    // through the error flag.
    EXPECT_FALSE(refused.has_error());
    EXPECT_EQ(refused.answer_code(), 401);
    EXPECT_EQ(refused.answer_message(), "bad signature");

    // Flushed first, since an empty match proves nothing while lines may still be on their way to
    // the log.
    log.flush();
    for (const char* secret : {"auth-token-value", kApiKey, "signature=", "person-2"})
        EXPECT_TRUE(log.matching(secret).empty()) << secret;
}

TEST(ClientApi, AnswersWithoutAUsableErrorCodeFail)
{
    ServicePeer service;
    // The base stops at /api/, so the same client can reach a good mode and then a bad one by
    // path; separate clients would have no earlier code to carry over.
    ClientAPI api(service.url("/api/"), "", "", "", "");
    for (const char* path : {"nocode/x", "deep/x"}) {
        SCOPED_TRACE(path);
        // An accepted answer first: its code 0 must not pass for the next answer's.
        ClientAPI::Request accepted(false, true);
        ASSERT_TRUE(api.request("ok/x", accepted));
        ClientAPI::Request unusable(false, true);
        EXPECT_FALSE(api.request(path, unusable));
        EXPECT_TRUE(api.has_error());
    }
}

TEST(ClientApi, OverlongUrlFailsWithoutBeingSent)
{
    ServicePeer service;
    ClientAPI api(service.url("/api/ok/"), "", "", "", "");
    ClientAPI::Request request(false, true);
    // The value alone is as long as the whole URL capacity, so with the base URL and the parameter
    // name added it is certain to exceed it.
    request.add("blob", std::string(ClientAPI::kUrlCapacity, 'a'));
    EXPECT_FALSE(api.request("x", request));
    EXPECT_TRUE(api.has_error());
    ClientAPI::Request small(false, true);
    // A short request follows because the queue is in order: had the long one been sent,
    // next_request() would return it first. It also shows the client still works after the
    // failure.
    ASSERT_TRUE(api.request("after", small));
    const auto received = service.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->target, "/api/ok/after");
}

TEST(ClientApi, StatisticsRecordBodyHoldsTheFlatMembersInOrder)
{
    ServicePeer service;
    // Zeroed at the start, so members not set below go out as 0.
    kibana_statistics_record record{};
    record.timestamp = 13350000000000ULL;
    record.user_id = 77;
    record.session_id = -5;
    record.decoder_type = 2;
    std::strcpy(record.server_ip, "10.1.2.3");
    record.frames = 3000000000u;  // above the signed 32-bit range
    // The average is a whole number: 70 / 3 goes out as 23.
    record.qp_sum = 70;
    record.qp_count = 3;
    record.ping_sum = 100;
    record.ping_count = 4;
    record.ping_min = 10;
    record.ping_max = 40;
    // This average keeps its fraction: 7.5 / 3 goes out as 2.500000. The video packet counterpart
    // has a count of 0 and goes out as 0.000000.
    record.lost_var_share_sum = 7.5f;
    record.lost_var_share_count = 3;
    record.lost_var_share_min = 1.5f;
    record.lost_var_share_max = 4.0f;
    record.stream_fps_sum = 120.0f;  // no per-second update: the rates go out as 0
    LogCapture log;
    ClientAPI api(service.url("/statistics"), "", "", "", "");
    // The outcome is read from the log: a failed request leaves "request FALSE" there.
    api.request_kibana_statistics(record);
    const auto received = service.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->target, "/statistics");
    EXPECT_EQ(received->body,
              R"({"kr.timestamp":"13350000000000","kr.user_id":"77","kr.session_id":"-5","kr.decoder_type":"2",)"
              R"("kr.server_ip":"10.1.2.3","kr.stream_fps":"0.000000","kr.unique_display_fps":"0.000000",)"
              R"("kr.video_bitrate":"0.000000","kr.network_bitrate2":"0.000000",)"
              R"("kr.video_frames_count":"3000000000","kr.video_frames_with_losses_count":"0",)"
              R"("kr.video_frames_with_video_losses_count":"0","kr.video_not_collected_frames_count":"0",)"
              R"("kr.video_ready_incomplete_frames_count":"0","kr.video_failed_frames_count":"0",)"
              R"("kr.frame_avg_qp2":"23","kr.video_and_redundancy_packets_count2":"0",)"
              R"("kr.lost_video_and_redundancy_packets_count":"0","kr.video_packets_count":"0",)"
              R"("kr.lost_video_packets_count":"0","kr.restored_video_packets_count":"0",)"
              R"("kr.restored_by_resend_video_packets_count":"0","kr.ping_avg":"25","kr.ping_max":"40",)"
              R"("kr.ping_min":"10","kr.packets_losses_in_frame_avg":"2.500000",)"
              R"("kr.packets_losses_in_frame_max":"4.000000","kr.packets_losses_in_frame_min":"1.500000",)"
              R"("kr.video_packets_losses_in_frame_avg":"0.000000","kr.video_packets_losses_in_frame_max":"0.000000",)"
              R"("kr.video_packets_losses_in_frame_min":"0.000000","kr.frames_with_high_redundancy_count":"0",)"
              R"("kr.frames_collect_with_high_redundancy_count":"0"})");
    log.flush();
    // Has to come before the refused request below, which writes this very line into the same
    // capture.
    EXPECT_TRUE(log.matching("request FALSE").empty());

    ClientAPI refused(service.url("/elsewhere"), "", "", "", "");
    refused.request_kibana_statistics(record);
    EXPECT_TRUE(log.wait_for("request FALSE"));
}

}  // namespace
