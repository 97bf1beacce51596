#pragma once
// The UDP input link ("udp input", id 4): no key exchange of its own, it uses the key sent over
// the TCP input link; the input packets are scrambled with the shared cipher's key stream.
// Threading: as AbstractPlayerConnection, the owner being the input service.

#include <cstdint>
#include <string>

#include "player/connections/base_input_connection.h"

class udp_input_connection : public base_input_connection {
public:
    udp_input_connection(SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                         std::shared_ptr<AESCryptoAdapter> adapter, ProtobufMessageCollector::Callback callback,
                         Clock clock = {});

    // Before Connect; ignored (with a warning) while the link is not disconnected.
    void initialize(const std::string& host, uint16_t port);

    void xort_actual_carriage(uint8_t* bytes, unsigned count, unsigned& carriage) override;
    void xort_at_carriage(uint8_t* bytes, unsigned count, unsigned carriage) override;
    // Scrambles at the running carriage.
    void xort(uint8_t* bytes, unsigned count);
    // Sends a packet as it is (no framing) and re-arms the keep-alive. Any thread.
    void send_raw(const uint8_t* bytes, unsigned count) { SendRaw(bytes, count); }

private:
    void on_connect();
};
