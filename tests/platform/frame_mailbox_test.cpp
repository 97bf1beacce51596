#include "window/frame_mailbox.h"

#include <gtest/gtest.h>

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
    kr_window::Frame frame;
    EXPECT_FALSE(mailbox.take_newest(frame));

    const std::vector<uint8_t> first(2 * 12, 1);
    std::vector<uint8_t> second(2 * 12, 0);  // two rows of two pixels, pitch 12
    for (int i = 0; i < 8; ++i) {
        second[i] = 2;
        second[12 + i] = 3;
    }
    mailbox.PresentFrame(View(first, 2, 2, 12));
    mailbox.PresentFrame(View(second, 2, 2, 12));
    ASSERT_TRUE(mailbox.take_newest(frame));
    EXPECT_EQ(frame.width, 2);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.pixels, (std::vector<uint8_t>{2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_FALSE(mailbox.take_newest(frame)) << "frames are replaced, never queued";
    EXPECT_EQ(mailbox.presented_count(), 2u);
}

TEST(FrameMailboxTest, AFrameWhosePitchCannotHoldItsRowsIsIgnored)
{
    kr_window::FrameMailbox mailbox;
    const std::vector<uint8_t> pixels(64, 0);
    mailbox.PresentFrame(View(pixels, 4, 2, 8));  // 4 pixels need 16 bytes per row
    mailbox.PresentFrame(d3d9::FrameView{nullptr, 16, 4, 2});
    mailbox.PresentFrame(View(pixels, 0, 2, 16));
    kr_window::Frame frame;
    EXPECT_FALSE(mailbox.take_newest(frame));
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
    kr_window::Frame frame;
    uint8_t last = 0;
    const bool finished = kr_test::poll_until([&] {
        if (mailbox.take_newest(frame)) {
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
