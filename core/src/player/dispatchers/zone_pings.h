#pragma once
// The zone-server pings that answer the manager's zone lists (MC_ZONE_SERVER_LIST and
// MC_ZONE_SERVER_LIST_V2): each list is measured on a thread of its own with the network-test
// library's echo tests (version 1 over all servers at once, version 2 server by server), and
// the results go back to the manager on the manager link from that thread
// (CM_ZONE_SERVER_PINGS, CM_ZONE_SERVER_PINGS_V2). Owned by the manager dispatcher.
//
// Threading: Start runs on the player thread. The destructor sets the abort flag and joins every
// ping thread still running, so that none outlives its owner; a running test then ends within
// the library's polling period. A thread that ends this way sends nothing: its owner goes with
// the manager link.

#include <cstdint>
#include <memory>

#include "krnet/krnet.h"
#include "transport/data_message.h"

class ProtocolLink;

namespace google::protobuf {
class MessageLite;
}

class AbstractZonePings {
public:
    enum class ListVersion { V1, V2 };

    virtual ~AbstractZonePings() = default;

    // Starts measuring the servers of one received list; the list is copied, the received
    // message stays with the collector. A run still going from an earlier list goes on.
    virtual void Start(ListVersion version, const ProtobufMessage& list) = 0;
};

// What the zone pings need of the manager link: sending their answer.
class ZonePingsLink {
public:
    virtual ~ZonePingsLink() = default;
    // Called on a ping thread: sends one message on the manager link, logged as it goes.
    virtual void SendAnswer(int type, const google::protobuf::MessageLite& answer) = 0;
};

// The echo tests the zone pings run: the network-test library's, or a test's stand-in. Called
// on the ping threads, possibly several at once.
class ZoneEchoTests {
public:
    virtual ~ZoneEchoTests() = default;
    virtual int RunV1(krnet_echo_server* servers, int count, const krnet_abort_flag* abort) = 0;
    virtual int RunV2(const char* host, uint16_t port, const krnet_v2_echo_settings& settings,
                      krnet_v2_echo_result& result, const krnet_abort_flag* abort) = 0;
};

// The echo tests of the network-test library.
std::unique_ptr<ZoneEchoTests> make_krnet_echo_tests();

std::unique_ptr<AbstractZonePings> make_zone_pings(std::unique_ptr<ZonePingsLink> link,
                                                   std::unique_ptr<ZoneEchoTests> tests);
// The zone pings of the manager link, measuring with the network-test library.
std::unique_ptr<AbstractZonePings> make_zone_pings(ProtocolLink& link);
