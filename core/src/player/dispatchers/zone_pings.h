#pragma once
// The zone-server pings that answer the manager's zone lists (MC_ZONE_SERVER_LIST and
// MC_ZONE_SERVER_LIST_V2): each list is measured on a thread of its own with the network-test
// library's echo tests, and the results go back to the manager on the manager link from that
// thread. Owned by the manager dispatcher.
//
// Threading: Start runs on the player thread. The destructor sets the abort flag and joins every
// ping thread still running, so that none outlives its owner.

#include <memory>

#include "transport/data_message.h"

class AbstractPlayerConnection;

class AbstractZonePings {
public:
    enum class ListVersion { V1, V2 };

    virtual ~AbstractZonePings() = default;

    // Starts measuring the servers of one received list; the list is copied, the received
    // message stays with the collector. A run still going from an earlier list goes on.
    virtual void Start(ListVersion version, const ProtobufMessage& list) = 0;
};

// The zone pings of this build for the manager link. Until the network-test library is built
// this is a stand-in that logs each list and answers nothing; the manager then decides without
// the client's measurements.
std::unique_ptr<AbstractZonePings> make_zone_pings(AbstractPlayerConnection& connection);
