#include <gtest/gtest.h>

#include <optional>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "client/common/ffmpeg/ffmpeg_common.h"
#include "log_capture.h"

namespace {

// Library lines reach the log as warnings, whatever their text: over-long ones are cut, a missing
// line feed costs no character, an empty one is fine, debug lines are dropped.
TEST(FfmpegCommon, LibraryLinesBecomeWarnings)
{
    ffmpeg_common library;
    const std::string long_text(600, 'x');
    struct Case {
        int level;
        std::string text;
        std::optional<std::string> logged;  // nullopt: dropped
    } cases[] = {
        {AV_LOG_ERROR, "broken slice\n", "[16] broken slice"},
        {AV_LOG_WARNING, "no line feed", "[24] no line feed"},
        {AV_LOG_ERROR, "", "[16] "},
        {AV_LOG_ERROR, "\n", "[16] "},
        {AV_LOG_INFO, long_text + "\n", "[32] " + std::string(511, 'x')},
        {AV_LOG_DEBUG, "debug chatter\n", std::nullopt},
        {AV_LOG_TRACE, "trace chatter\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        LogCapture capture;
        av_log(nullptr, c.level, "%s", c.text.c_str());
        capture.flush();
        const std::vector<std::string> lines = capture.matching("ffmpeg_log_callback");
        if (!c.logged) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        const std::string& line = lines[0];
        EXPECT_EQ(line.substr(line.size() - c.logged->size()), *c.logged) << line;
        EXPECT_NE(line.find("ffmpeg_log_callback: [") , std::string::npos) << line;
    }
}

// The set-up stays while any holder lives and goes with the last one.
TEST(FfmpegCommon, LastHolderRemovesTheLogRoute)
{
    LogCapture capture;
    std::optional<ffmpeg_common> first(std::in_place);
    std::optional<ffmpeg_common> second(std::in_place);
    first.reset();
    av_log(nullptr, AV_LOG_ERROR, "still routed\n");
    second.reset();
    av_log(nullptr, AV_LOG_ERROR, "not routed\n");
    capture.flush();
    EXPECT_EQ(capture.matching("] still routed").size(), 1u);
    EXPECT_TRUE(capture.matching("] not routed").empty());
    EXPECT_EQ(capture.matching("Initialization").size(), 1u);
    EXPECT_EQ(capture.matching("Deinitialization").size(), 1u);
}

}  // namespace
