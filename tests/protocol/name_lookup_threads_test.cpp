// The first name lookup builds the descriptors; it may come from any thread, and several may
// come at once (the player thread's logs, the input link's thread, the ping threads).
// Each test case runs in a process of its own, so this one really is the first lookup.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "network.pb.h"
#include "protocol/message_type_name.h"

namespace {

namespace proto = jx::network::protocol;

TEST(MessageTypeNameThreads, ConcurrentFirstLookupsAllSucceed)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::string> names(kThreads);
    std::vector<std::string> capability_names(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            names[i] = message_type_name(1803);
            capability_names[i] = proto::CapabilitiesType_Name(proto::UDP_INPUTS);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(names[i], "CM_AUTH_TOKEN_LUMSEL");
        EXPECT_EQ(capability_names[i], "UDP_INPUTS");
    }
}

}  // namespace
