// Feeds arbitrary messages of the game server's input link to the input service's work phase,
// as its receive thread collects them and its player thread then runs them: clipboard texts,
// link statistics, acknowledgements and anything else. The first byte picks the link (bit 0:
// UDP, else TCP) and whether the user's clipboard takes texts (bit 1 clear); then each record
// is a type byte (0 to 3: the messages the work phase knows, else that byte as the type), a
// 16-bit body length, the body, and a byte whose bit 0 lets the player step run before the next
// record. A clipboard text reaches the user's clipboard only when it fits whole, and at most
// once per clipboard message received.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "input/input_service.h"
#include "network.pb.h"
#include "received_message.h"
#include "recording_host.h"
#include "transport/connection_manager.h"

namespace protocol = jx::network::protocol;

// Sets the service up as Connect leaves a working link, and hands it received messages (a
// friend of the service).
struct InputServiceFuzzAccess {
    static void startWorkPhase(InputService& service, bool udp, std::shared_ptr<AESCryptoAdapter> adapter)
    {
        std::lock_guard<std::mutex> lock(service.lock_);
        service.adapter_ = std::move(adapter);
        const auto collect = [&service](ProtobufMessage& message) { service.on_work_collect_message(message); };
        service.tcp_ = std::make_unique<InputLink<tcp_input_connection>>(&service.host_.linkHost(), service.manager_,
                                                                         service.adapter_, collect);
        service.udp_ = std::make_unique<InputLink<udp_input_connection>>(&service.host_.linkHost(), service.manager_,
                                                                         service.adapter_, collect);
        // A port nobody listens on: the UDP link connects without a peer, and nothing it sends
        // is read.
        service.address_ = "127.0.0.1";
        service.port_ = 9;
        service.init_done_ = true;
        service.use_udp_ = udp;
        service.startWorkPhase();
    }

    // The receive thread's part.
    static void receive(InputService& service, ProtobufMessage& message) { service.on_work_collect_message(message); }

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

constexpr uint32_t kKnownTypes[] = {protocol::M_KEEP_ALIVE, protocol::SC_SEND_CLIPBOARD_DATA,
                                    protocol::SC_INPUT_STREAM_STATS, protocol::SC_INPUT_REPORT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // One transport registry and one cipher for the run: both are set up by the session, not
    // by the input link, and drawing a key derives a 32 KiB stream.
    static const auto manager = std::make_shared<ConnectionManager>(3);
    static const auto adapter = std::make_shared<AESCryptoAdapter>();

    ClipboardHost host;
    host.accepts_texts = (data[0] & 2) == 0;
    int clipboard_messages = 0;
    {
        InputService service(host, manager);
        InputServiceFuzzAccess::startWorkPhase(service, data[0] & 1, adapter);
        size_t at = 1;
        while (at + 3 <= size) {
            const uint8_t choice = data[at];
            const uint32_t type = choice < std::size(kKnownTypes) ? kKnownTypes[choice] : choice;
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
