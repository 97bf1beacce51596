#pragma once
// What the Player asks of the analytics thread (GAServiceThread, built with the analytics
// events): every call only posts into the thread's own pool, so none waits for the network.
// Player thread only.

#include <cstdint>
#include <string>

// Event categories and actions the Player sends itself.
enum GACategory : int32_t {
    GAEC_NONE = 0,
    GAEC_START_CLIENT = 1,
};
enum GAAction : int32_t {
    GAEA_OPEN = 0,
    GAEA_CLICK_CLOSE_WINDOW = 1,
    GAEA_CTRL_ALT = 2,
    GAEA_ALT_ENTER = 3,
};

class AbstractGAService {
public:
    virtual ~AbstractGAService() = default;

    virtual void initialize(const std::string& property_id, const std::string& client_id) = 0;
    // Events queued after this are dropped for good.
    virtual void uninitialize() = 0;
    // Category 0 sends nothing; numbers outside the tables are logged and dropped.
    virtual void Event(int32_t category, int32_t action) = 0;
};
