// Feeds protobuf bodies of every message type through the real handlers of the three control
// dispatchers, against a recording host and a recording link instead of a Player: the first
// byte picks the dispatcher and whether the client is closing, the next two pick the message
// type among all of the schema's types, the rest is the body as received. Whatever the bytes,
// a handler may only parse, post, send and ask the host; it must never crash.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "network.pb.h"
#include "player/dispatchers/game_controller_dispatcher.h"
#include "player/dispatchers/game_server_dispatcher.h"
#include "player/dispatchers/manager_dispatcher.h"
#include "recording_host.h"

namespace {

// The zone pings measure servers on threads of their own; here the lists only reach the parser.
class NoZonePings : public AbstractZonePings {
public:
    void Start(ListVersion, const ProtobufMessage&) override {}
};

std::unique_ptr<ProtobufDispatcher> make_dispatcher(uint8_t choice, SessionHost& host, ProtocolLink& link)
{
    switch (choice % 3) {
    case 0: {
        auto manager = std::make_unique<ManagerDispatcher>(&host, &link, "M", std::make_unique<NoZonePings>());
        ManagerDispatcher::SessionParams params;
        params.login = "user";
        params.password = "secret";
        manager->SetSessionParams(params);  // the version answer then sends the authorisation
        return manager;
    }
    case 1: return std::make_unique<GameServerDispatcher>(&host, &link, "GS");
    default: return std::make_unique<GameControllerDispatcher>(&host, &link, "GC");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const google::protobuf::EnumDescriptor* types = jx::network::protocol::MessageType_descriptor();
    const int index = (data[1] | data[2] << 8) % types->value_count();
    const uint32_t type = static_cast<uint32_t>(types->value(index)->number());

    ProtobufMessage message;
    const size_t body = size - 3;
    message.Resize(static_cast<uint32_t>(4 + body));
    uint8_t* bytes = message.GetCurrent();
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(type >> (8 * i));
    std::copy(data + 3, data + size, bytes + 4);
    message.Advance(static_cast<uint32_t>(4 + body));

    RecordingHost host;
    RecordingLink link;
    const auto dispatcher = make_dispatcher(data[0], host, link);
    if (data[0] & 0x80)
        dispatcher->IgnoreMessages();
    dispatcher->Dispatch(message);
    host.drainPosted();
    return 0;
}
