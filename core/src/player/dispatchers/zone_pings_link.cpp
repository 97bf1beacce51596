// The zone pings of the manager link: their answers go out on the link itself. Apart from
// zone_pings.cpp so that the pings can be built and tested without a link.
#include "player/dispatchers/protocol_link.h"
#include "player/dispatchers/zone_pings.h"

namespace {

class ConnectionLink : public ZonePingsLink {
public:
    explicit ConnectionLink(ProtocolLink& link) : link_(link) {}
    // The link's Send may be called from any thread.
    void SendAnswer(int type, const google::protobuf::MessageLite& answer) override
    {
        link_.Send(type, &answer, false);
    }

private:
    ProtocolLink& link_;
};

}  // namespace

std::unique_ptr<AbstractZonePings> make_zone_pings(ProtocolLink& link)
{
    return make_zone_pings(std::make_unique<ConnectionLink>(link), make_krnet_echo_tests());
}
