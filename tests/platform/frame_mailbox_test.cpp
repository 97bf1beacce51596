#include "window/frame_mailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "poll_until.h"

namespace {

d3d9::FrameView View(const std::vector<uint8_t>& pixels, int width, int height, int pitch)
{
    return d3d9::FrameView{pixels.data(), pitch, width, height};
}

TEST(FrameMailboxTest, TheUiThreadTakesOnlyTheNewestFrameWithoutRowPadding)
{
    kr_window::FrameMailbox mailbox;
    EXPECT_FALSE(mailbox.take_newest());

    const std::vector<uint8_t> first(2 * 12, 1);
    std::vector<uint8_t> second(2 * 12, 0);  // two rows of two pixels, pitch 12
    for (int i = 0; i < 8; ++i) {
        second[i] = 2;
        second[12 + i] = 3;
    }
    mailbox.PresentFrame(View(first, 2, 2, 12));
    mailbox.PresentFrame(View(second, 2, 2, 12));
    ASSERT_TRUE(mailbox.take_newest());
    const kr_window::Frame& frame = mailbox.shown();
    EXPECT_EQ(frame.width, 2);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.pixels, (std::vector<uint8_t>{2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_FALSE(mailbox.take_newest()) << "frames are replaced, never queued";
    EXPECT_EQ(mailbox.presented_count(), 2u);
}

// A discarding swap chain's present hands the rows over by exchange: the player thread gets a
// buffer of the same size back, the UI thread the rows presented, and the same three buffers go
// round frame after frame.
TEST(FrameMailboxTest, ADiscardedFrameIsTakenByExchangeAndTheBuffersGoRound)
{
    kr_window::FrameMailbox mailbox;
    const kr_window::Frame& shown = mailbox.shown();
    std::vector<uint8_t> back_buffer(2 * 2 * 4);
    std::vector<const uint8_t*> buffers;
    for (uint8_t picture = 1; picture <= 6; ++picture) {
        std::fill(back_buffer.begin(), back_buffer.end(), picture);
        mailbox.PresentDiscardedFrame(back_buffer, 2, 2);
        ASSERT_EQ(back_buffer.size(), 16u) << "the back buffer keeps its size";
        if (std::find(buffers.begin(), buffers.end(), back_buffer.data()) == buffers.end())
            buffers.push_back(back_buffer.data());
        ASSERT_TRUE(mailbox.take_newest());
        EXPECT_EQ(shown.width, 2);
        EXPECT_EQ(shown.height, 2);
        EXPECT_EQ(shown.pixels, std::vector<uint8_t>(16, picture));
    }
    EXPECT_LE(buffers.size(), 3u);
    EXPECT_EQ(mailbox.presented_count(), 6u);

    // Rows that are not exactly the frame's: more are copied, fewer ignored.
    std::vector<uint8_t> longer(20, 7), shorter(8, 8);
    mailbox.PresentDiscardedFrame(longer, 2, 2);
    EXPECT_EQ(longer.size(), 20u);
    ASSERT_TRUE(mailbox.take_newest());
    EXPECT_EQ(shown.pixels, std::vector<uint8_t>(16, 7));
    mailbox.PresentDiscardedFrame(shorter, 2, 2);
    EXPECT_FALSE(mailbox.take_newest());
}

// The UI thread waits for events; the listener wakes it when a frame starts waiting, once until
// the frame is taken, however many replace it meanwhile.
TEST(FrameMailboxTest, TheListenerHearsOfAFrameOnceUntilItIsTaken)
{
    kr_window::FrameMailbox mailbox;
    int told = 0;
    mailbox.set_arrival_listener([&told] { ++told; });
    const std::vector<uint8_t> pixels(16, 1);
    std::vector<uint8_t> rows(16, 2);

    mailbox.PresentFrame(View(pixels, 2, 2, 8));
    EXPECT_EQ(told, 1);
    mailbox.PresentFrame(View(pixels, 2, 2, 8));
    mailbox.PresentDiscardedFrame(rows, 2, 2);
    EXPECT_EQ(told, 1) << "frames that replace a waiting one need no second wake";
    ASSERT_TRUE(mailbox.take_newest());

    mailbox.PresentDiscardedFrame(rows, 2, 2);
    EXPECT_EQ(told, 2);
    ASSERT_TRUE(mailbox.take_newest());
    mailbox.PresentFrame(View(pixels, 4, 2, 8));  // ignored: no frame, no wake
    EXPECT_EQ(told, 2);
}

// A screen that stands still: the frame equal to the newest one handed over (waiting or already
// shown) is neither handed over nor announced, by copy or by exchange; a change of one pixel or of
// the size is.
TEST(FrameMailboxTest, AFrameEqualToTheNewestOneIsNotHandedOverAgain)
{
    kr_window::FrameMailbox mailbox;
    int told = 0;
    mailbox.set_arrival_listener([&told] { ++told; });
    std::vector<uint8_t> padded(2 * 12, 5);  // two rows of two pixels, pitch 12
    std::vector<uint8_t> rows(16, 5);
    const uint8_t* const rows_buffer = rows.data();

    mailbox.PresentFrame(View(padded, 2, 2, 12));
    mailbox.PresentDiscardedFrame(rows, 2, 2);
    EXPECT_EQ(rows.data(), rows_buffer) << "an unchanged frame keeps its rows";
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(mailbox.take_newest());

    padded[8] = 0x77;  // beyond the rows: padding, not picture
    mailbox.PresentFrame(View(padded, 2, 2, 12));
    mailbox.PresentDiscardedFrame(rows, 2, 2);
    EXPECT_FALSE(mailbox.take_newest()) << "equal to the shown frame";
    EXPECT_EQ(told, 1);
    EXPECT_EQ(mailbox.presented_count(), 1u);

    struct Change {
        const char* what;
        std::vector<uint8_t> rows;
        int width;
        int height;
    };
    std::vector<uint8_t> one_pixel(16, 5);
    one_pixel[15] = 6;
    const Change changes[] = {{"the last byte", one_pixel, 2, 2}, {"the size", std::vector<uint8_t>(16, 5), 4, 1}};
    for (const Change& change : changes) {
        std::vector<uint8_t> presented = change.rows;
        mailbox.PresentDiscardedFrame(presented, change.width, change.height);
        ASSERT_TRUE(mailbox.take_newest()) << change.what;
        EXPECT_EQ(mailbox.shown().pixels, change.rows) << change.what;
    }
    EXPECT_EQ(told, 3);
}

TEST(FrameMailboxTest, AFrameWhosePitchCannotHoldItsRowsIsIgnored)
{
    kr_window::FrameMailbox mailbox;
    const std::vector<uint8_t> pixels(64, 0);
    mailbox.PresentFrame(View(pixels, 4, 2, 8));  // 4 pixels need 16 bytes per row
    mailbox.PresentFrame(d3d9::FrameView{nullptr, 16, 4, 2});
    mailbox.PresentFrame(View(pixels, 0, 2, 16));
    EXPECT_FALSE(mailbox.take_newest());
}

TEST(FrameMailboxThreads, FramesPresentedOnThePlayerThreadReachTheUiThreadWhole)
{
    kr_window::FrameMailbox mailbox;
    mailbox.set_client_size(4, 4);
    std::atomic<bool> done{false};
    std::thread player([&] {
        int width = 0;
        int height = 0;
        mailbox.GetClientSize(&width, &height);
        for (uint8_t value = 1; value <= 200; ++value) {
            const std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4), value);
            mailbox.PresentFrame(View(pixels, width, height, width * 4));
        }
        done = true;
    });
    const kr_window::Frame& frame = mailbox.shown();
    uint8_t last = 0;
    const bool finished = kr_test::poll_until([&] {
        if (mailbox.take_newest()) {
            for (const uint8_t byte : frame.pixels)
                EXPECT_EQ(byte, frame.pixels[0]) << "a frame mixed two presents";
            EXPECT_GE(frame.pixels[0], last);
            last = frame.pixels[0];
        }
        return done.load() && last == 200;
    });
    player.join();
    EXPECT_TRUE(finished);
}

}  // namespace
