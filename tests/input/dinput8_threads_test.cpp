// The shell's event loop feeds the layer on its own thread while the player thread reads the
// devices: nothing is lost or reordered between the two. Needs no SDL video: a device whose
// cooperative level was never set keeps the background, non-exclusive default.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dinput8/dinput8.h"
#include "dinput8/event_feed.h"
#include "poll_until.h"

using namespace dinput8;

TEST(DirectInputThreads, EntriesFedOnAnotherThreadArriveInOrder)
{
    std::unique_ptr<IDirectInput8> direct_input;
    ASSERT_EQ(DirectInput8Create(&direct_input), DI_OK);
    std::unique_ptr<IDirectInputDevice8> keyboard;
    ASSERT_EQ(direct_input->CreateDevice(GUID_SysKeyboard, &keyboard), DI_OK);
    ASSERT_EQ(keyboard->SetDataFormat(c_dfDIKeyboard), DI_OK);
    DIPROPDWORD size;
    size.dwData = 4096;
    ASSERT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, size), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);

    constexpr int kTransitions = 2000;
    std::thread feeder([] {
        for (int index = 0; index < kTransitions; ++index) {
            SDL_Event event{};
            event.type = index % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.keysym.scancode = SDL_SCANCODE_SPACE;
            FeedEvent(event);
        }
    });

    std::vector<DIDEVICEOBJECTDATA> received;
    const bool complete = kr_test::poll_until([&] {
        DIDEVICEOBJECTDATA entries[64];
        DWORD count = 64;
        EXPECT_EQ(keyboard->GetDeviceData(entries, &count), DI_OK);
        received.insert(received.end(), entries, entries + count);
        return received.size() >= kTransitions;
    });
    feeder.join();
    ASSERT_TRUE(complete) << received.size();
    ASSERT_EQ(received.size(), static_cast<size_t>(kTransitions));
    for (int index = 0; index < kTransitions; ++index) {
        EXPECT_EQ(received[index].dwData, index % 2 == 0 ? 0x80u : 0u) << index;
        EXPECT_EQ(received[index].dwSequence, static_cast<DWORD>(index + 1));
    }
}
