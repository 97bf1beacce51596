// Feeds arbitrary messages of the game server's input link to the input service, as its
// receive thread collects them and its player thread then runs them. The first byte picks the
// link (bit 0: UDP, else TCP), whether the user's clipboard takes texts (bit 1 clear) and where
// the link starts (bit 2 set: in its start-up phase, where bit 0 says whether the client offers
// UDP and the server's capabilities pick the link's kind; else in its work phase). Then each
// record is a type byte (below the count of messages the phase knows: the start-up phase's key
// acceptance, capabilities, token and device-list acceptances and error, or the work phase's
// clipboard texts, link statistics and acknowledgements; else that byte as the type), a 16-bit
// body length, the body, and a byte whose bit 0 lets the player step run before the next
// record. The start-up phase ends, as Connect ends it, when the server accepts the device list.
// A clipboard text reaches the user's clipboard only when it fits whole, and at most once per
// clipboard message received.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "input/input_service.h"
#include "network.pb.h"
#include "received_message.h"
#include "recording_host.h"
#include "transport/connection_manager.h"

namespace protocol = jx::network::protocol;

// Sets the service up as Connect does, and hands it received messages (a friend of the
// service).
struct InputServiceFuzzAccess {
    // The links as Connect makes them, before its start-up phase.
    static void makeLinks(InputService& service, bool allow_udp, std::shared_ptr<AESCryptoAdapter> adapter)
    {
        std::lock_guard<std::mutex> lock(service.lock_);
        service.adapter_ = std::move(adapter);
        const auto collect = [&service](ProtobufMessage& message) { receive(service, message); };
        service.tcp_ = std::make_unique<InputLink<tcp_input_connection>>(&service.host_.linkHost(), service.manager_,
                                                                         service.adapter_, collect);
        service.udp_ = std::make_unique<InputLink<udp_input_connection>>(&service.host_.linkHost(), service.manager_,
                                                                         service.adapter_, collect);
        // A port nobody listens on: the UDP link connects without a peer, and nothing it sends
        // is read.
        service.address_ = "127.0.0.1";
        service.port_ = 9;
        service.allow_udp_ = allow_udp;
        service.tcp_->set_init_phase(true);
    }

    // Connect's end of a start-up phase the server finished.
    static void startWorkPhase(InputService& service)
    {
        std::lock_guard<std::mutex> lock(service.lock_);
        service.init_done_ = true;
        service.startWorkPhase();
    }

    // A link that starts in its work phase, of the kind given.
    static void startWorkPhase(InputService& service, bool udp, std::shared_ptr<AESCryptoAdapter> adapter)
    {
        makeLinks(service, udp, std::move(adapter));
        service.use_udp_ = udp;
        startWorkPhase(service);
    }

    static bool inStartUpPhase(const InputService& service) { return !service.transmitter_; }

    // The Connect thread's part in the start-up phase; the receive thread's after it. The
    // phase ends once the server accepted the device list.
    static void receive(InputService& service, ProtobufMessage& message)
    {
        if (!inStartUpPhase(service)) {
            service.on_work_collect_message(message);
            return;
        }
        service.on_init_collect_message(message);
        if (service.init_done_)
            startWorkPhase(service);
    }

    // The player thread's part of a step.
    static void step(InputService& service)
    {
        std::lock_guard<std::mutex> lock(service.lock_);
        service.runReceivedMessages();
    }
};

namespace {

// Records the clipboard texts handed to the user and checks each on arrival.
class ClipboardHost : public InputServiceHost {
public:
    SessionHost& linkHost() override { return link_host_; }
    void raiseBehaviorException(const BehaviorException&, bool) override {}
    void inputLinkLost() override {}
    void postInputError(const std::string&) override {}
    void setInputStreamDisconnectedSent(bool) override {}
    void updateInputFlushInterval(uint64_t) override {}
    void updateInputFlushCounts(uint32_t, uint32_t) override {}
    void updateInputStreamStatistics(const protocol::InputStats&) override {}
    bool setHostClipboard(std::string text) override
    {
        if (text.size() > clipboard_info::kMaxIncomingBytes)
            std::abort();
        ++texts_taken;
        return accepts_texts;
    }

    bool accepts_texts = true;
    int texts_taken = 0;

private:
    RecordingHost link_host_;
};

constexpr uint32_t kStartUpTypes[] = {protocol::M_ACCEPT,         protocol::M_CAPABILITIES,
                                      protocol::M_TOKEN_ACCEPTED, protocol::M_DEVICE_LIST_ACCEPTED,
                                      protocol::M_ERROR,          protocol::M_KEEP_ALIVE};
constexpr uint32_t kWorkTypes[] = {protocol::M_KEEP_ALIVE, protocol::SC_SEND_CLIPBOARD_DATA,
                                   protocol::SC_INPUT_STREAM_STATS, protocol::SC_INPUT_REPORT};

template <size_t N>
uint32_t type_of(uint8_t choice, const uint32_t (&known)[N])
{
    return choice < N ? known[choice] : choice;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The protobuf library's own report of a body that lacks required fields (the link's
    // reading goes on with what parsed) would flood the run's output.
    static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
    (void)quiet;
    // One transport registry and one cipher for the run: both are set up by the session, not
    // by the input link, and drawing a key derives a 32 KiB stream.
    static const auto manager = std::make_shared<ConnectionManager>(3);
    static const auto adapter = std::make_shared<AESCryptoAdapter>();

    ClipboardHost host;
    host.accepts_texts = (data[0] & 2) == 0;
    int clipboard_messages = 0;
    {
        InputService service(host, manager);
        // Keyboard and mouse: a device list to send when the server accepts the token.
        service.setDevices(kr_input_devices{});
        if (data[0] & 4)
            InputServiceFuzzAccess::makeLinks(service, data[0] & 1, adapter);
        else
            InputServiceFuzzAccess::startWorkPhase(service, data[0] & 1, adapter);
        size_t at = 1;
        while (at + 3 <= size) {
            const uint8_t choice = data[at];
            const uint32_t type = InputServiceFuzzAccess::inStartUpPhase(service) ? type_of(choice, kStartUpTypes)
                                                                                 : type_of(choice, kWorkTypes);
            const uint32_t length = std::min<uint32_t>(data[at + 1] | data[at + 2] << 8, static_cast<uint32_t>(size - at - 3));
            ProtobufMessage message = received_message(type, data + at + 3, length);
            clipboard_messages += type == protocol::SC_SEND_CLIPBOARD_DATA;
            at += 3 + length;
            InputServiceFuzzAccess::receive(service, message);
            if (at < size && (data[at++] & 1))
                InputServiceFuzzAccess::step(service);
        }
        InputServiceFuzzAccess::step(service);
    }
    if (host.texts_taken > clipboard_messages)
        std::abort();
    return 0;
}
