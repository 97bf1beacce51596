#pragma once
// Where the media streams are reached on the game server, and the one call that connects them.
// The session start hands the endpoints to the initialization state, whose "Player
// initialization" thread calls the connector; the media services provide it.

#include <cstdint>
#include <string>

// Where one media stream is reached on the game server.
struct StreamEndpoint {
    int32_t port = 0;  // used as 16-bit
    int32_t token = 0;
};

struct StreamEndpoints {
    StreamEndpoint audio;
    StreamEndpoint video;
    StreamEndpoint input;
    std::string host;  // the game server's address (dotted IPv4)
};

class ServiceConnector {
public:
    virtual ~ServiceConnector() = default;
    // "Player initialization" thread: connects the audio, video and input services one after
    // the other (raising the loader to 98, 99 and 100 percent). True when all three are
    // connected; false when a disconnect on the player thread stopped the connection first
    // (nothing is left connected and there is nothing to report). Throws BehaviorException
    // when a service cannot connect.
    virtual bool connectServices(const StreamEndpoints& endpoints) = 0;
};
