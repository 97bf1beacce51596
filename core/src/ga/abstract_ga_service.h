#pragma once
// What the Player asks of the analytics thread (GAServiceThread): every call only posts into
// the thread's own pool, so none waits for the network. Player thread only.

#include <cstdint>
#include <string>

#include "ga/ga_events.h"

class AbstractGAService {
public:
    virtual ~AbstractGAService() = default;

    virtual void initialize(const std::string& property_id, const std::string& client_id) = 0;
    // Events queued after this are dropped for good.
    virtual void uninitialize() = 0;
    // Category 0 sends nothing; numbers outside the tables are logged and dropped.
    virtual void Event(int32_t category, int32_t action) = 0;
};
