// The clipboard bookkeeping: numbering, confirmation and resends of outgoing texts, the order
// of incoming ones, and the size limits.

#include <gtest/gtest.h>

#include "input/clipboard_info.h"

namespace {

class ClipboardInfoTest : public ::testing::Test {
protected:
    void advance_ms(double ms) { now_ns_ += static_cast<int64_t>(ms * 1e6); }

    int64_t now_ns_ = 1000000000;
    clipboard_info clipboard_{resend_timer(20, [this] { return now_ns_; })};
};

TEST_F(ClipboardInfoTest, TwoUnconfirmedTextsResendOnlyTheNewest)
{
    EXPECT_FALSE(clipboard_.isResendDue()) << "nothing set yet";
    clipboard_.set_data("first");
    clipboard_.recordSend();
    clipboard_.set_data("second");
    EXPECT_TRUE(clipboard_.isResendDue()) << "the new text has not been sent";
    clipboard_.recordSend();
    EXPECT_EQ(clipboard_.outgoing().id(), 2u);
    EXPECT_EQ(clipboard_.outgoing().content(), "second");

    // 20 ms, then 40 ms, then every 40 ms.
    for (double period : {20.0, 40.0, 40.0}) {
        advance_ms(period - 0.1);
        EXPECT_FALSE(clipboard_.isResendDue());
        advance_ms(0.1);
        EXPECT_TRUE(clipboard_.isResendDue());
        clipboard_.recordSend();
    }

    clipboard_.set_last_confirmed_id(1);
    advance_ms(40);
    EXPECT_TRUE(clipboard_.isResendDue()) << "confirming the first text leaves the second unconfirmed";
    clipboard_.set_last_confirmed_id(2);
    EXPECT_FALSE(clipboard_.isResendDue());
}

TEST_F(ClipboardInfoTest, ReportAboveTheCurrentIdStopsResends)
{
    clipboard_.set_data("text");
    clipboard_.recordSend();
    clipboard_.set_last_confirmed_id(9);
    advance_ms(100);
    EXPECT_FALSE(clipboard_.isResendDue());
}

TEST_F(ClipboardInfoTest, IncomingIdsOnlyMoveForward)
{
    EXPECT_FALSE(clipboard_.isNewIncoming(0)) << "the first text must carry an id above 0";
    EXPECT_TRUE(clipboard_.isNewIncoming(7));
    clipboard_.setLastReceivedId(7);
    EXPECT_FALSE(clipboard_.isNewIncoming(5));
    EXPECT_FALSE(clipboard_.isNewIncoming(7));
    EXPECT_TRUE(clipboard_.isNewIncoming(8));
}

// A text too long for one UDP datagram would fail on every send and reset the link each time:
// it is cut, at a character boundary, to what always fits.
TEST_F(ClipboardInfoTest, OutgoingTextIsCappedAtACharacterBoundary)
{
    std::string text(clipboard_info::kMaxOutgoingBytes - 1, 'a');
    text += "\xD0\x96";  // a two-byte character across the limit
    text += std::string(100000, 'b');
    clipboard_.set_data(text);
    EXPECT_EQ(clipboard_.outgoing().content(), std::string(clipboard_info::kMaxOutgoingBytes - 1, 'a'));
    EXPECT_LE(clipboard_.outgoing().ByteSizeLong() + 8 + 16, 65507u) << "frame header and padding fit a datagram";

    clipboard_.set_data("short");
    EXPECT_EQ(clipboard_.outgoing().content(), "short");
}

}  // namespace
