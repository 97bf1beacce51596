#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "service_peer.h"
#include "statistics_fixture.h"

namespace {

class StatisticsUpload : public ::testing::Test {
protected:
    ServicePeer service;
    const std::string statistics_url = service.url("/statistics");
    StatisticsFixture f;
};

TEST_F(StatisticsUpload, CollectorReceivesTheFlatRecordsQueuedWhileTheThreadRuns)
{
    f.statistics->setServerIp("10.0.0.1");
    f.statistics->setSessionId(31);
    f.step_at(100000);
    f.step_at(130000);  // queued before any upload ran: discarded when the thread starts
    ASSERT_EQ(f.statistics->uploader().queued_records(), 1u);

    f.statistics->uploader().start_kibana_thread(statistics_url);
    f.time.wall_ms_since_1601 = 13350000012345ULL;
    // No per-second update in this period: the rates go out as 0.
    f.step_at(160000);
    const auto received = service.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, "POST");
    EXPECT_EQ(received->target, "/statistics");
    EXPECT_EQ(received->body.rfind(R"({"kr.timestamp":"13350000012345","kr.user_id":"0","kr.session_id":"31",)"
                                   R"("kr.decoder_type":"0","kr.server_ip":"10.0.0.1","kr.stream_fps":"0.000000",)",
                                   0),
              0u)
        << received->body;

    f.statistics->uploader().stop_kibana_thread();
    EXPECT_FALSE(service.next_request(std::chrono::milliseconds(300)));  // the discarded one never went
}

TEST_F(StatisticsUpload, FailedUploadIsLoggedAndTheNextRecordStillGoes)
{
    LogCapture log;
    f.statistics->uploader().start_kibana_thread(service.url("/elsewhere"));
    f.step_at(100000);
    f.step_at(130000);
    ASSERT_TRUE(service.next_request());
    EXPECT_TRUE(log.wait_for("request FALSE"));
    // The same thread goes on: the next record is posted after the failure.
    f.step_at(160000);
    const auto after_failure = service.next_request();
    ASSERT_TRUE(after_failure);
    EXPECT_EQ(after_failure->target, "/elsewhere");
    f.statistics->uploader().stop_kibana_thread();
    log.flush();
    EXPECT_EQ(log.matching("request FALSE").size(), 2u);

    f.statistics->uploader().start_kibana_thread(statistics_url);
    f.step_at(190000);
    const auto received = service.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->target, "/statistics");
}

TEST_F(StatisticsUpload, StopsPromptlyAndRestarts)
{
    kibana_statistics& uploader = f.statistics->uploader();
    for (int round = 0; round < 3; ++round) {
        uploader.start_kibana_thread(statistics_url);
        uploader.start_kibana_thread(statistics_url);  // a running thread is replaced
        const auto before = std::chrono::steady_clock::now();
        uploader.stop_kibana_thread();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kibana_statistics::kPauseMs));
    }
}

// A collector that takes the request and never answers: the stop cuts the upload short (the
// transfer's own limit is 10 s) and the record is lost like any failed upload.
TEST_F(StatisticsUpload, StopCutsAnUploadTheCollectorNeverAnswers)
{
    LogCapture log;
    kibana_statistics& uploader = f.statistics->uploader();
    uploader.start_kibana_thread(service.url("/api/silent"));
    f.step_at(100000);
    f.step_at(130000);
    ASSERT_TRUE(service.next_request()) << "the upload is in flight";
    const auto before = std::chrono::steady_clock::now();
    uploader.stop_kibana_thread();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 300);
    EXPECT_TRUE(log.wait_for("request FALSE"));
    EXPECT_EQ(uploader.queued_records(), 0u) << "the record is not kept for a retry";
}

}  // namespace
