// The zone pings of the manager link: their answers go out on the link itself. Apart from
// zone_pings.cpp so that the pings can be built and tested without the player's connections.
#include "player/connections/abstract_player_connection.h"
#include "player/dispatchers/zone_pings.h"

namespace {

class ConnectionLink : public ZonePingsLink {
public:
    explicit ConnectionLink(AbstractPlayerConnection& connection) : connection_(connection) {}
    // The link's Send may be called from any thread.
    void SendAnswer(int type, const google::protobuf::MessageLite& answer) override
    {
        connection_.Send(type, &answer, false);
    }

private:
    AbstractPlayerConnection& connection_;
};

}  // namespace

std::unique_ptr<AbstractZonePings> make_zone_pings(AbstractPlayerConnection& connection)
{
    return make_zone_pings(std::make_unique<ConnectionLink>(connection), make_krnet_echo_tests());
}
