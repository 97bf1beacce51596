#pragma once
// The root of the protocol dispatchers: what every dispatcher knows of its surroundings. Each
// control link owns one dispatcher, which interprets the messages the link receives and reaches
// the Player only through its SessionHost.

class ProtocolLink;
class SessionHost;

// The spelling of the class name is kept as the rest of the system knows it.
class AbstractDispactcher {
public:
    AbstractDispactcher(SessionHost* host, ProtocolLink* link) : mHost(host), mConnection(link)
    {
    }
    virtual ~AbstractDispactcher() = default;

protected:
    SessionHost* mHost;                     // the Player; outlives every dispatcher
    ProtocolLink* mConnection;  // the link that owns this dispatcher
};
