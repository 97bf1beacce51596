#pragma once
// The transmitters' link over a player input connection: raw sends on the connection, the key
// stream of the link's shared cipher.
//
// Threading: the player thread (the carriage is used by the transmitter alone).

#include <memory>

#include "input/input_packet_link.h"
#include "player/connections/abstract_player_connection.h"
#include "transport/aes_crypto_adapter.h"

class ConnectionPacketLink final : public InputPacketLink {
public:
    ConnectionPacketLink(AbstractPlayerConnection& connection, std::shared_ptr<AESCryptoAdapter> adapter)
        : connection_(connection), adapter_(std::move(adapter))
    {
    }

    void send_raw(const uint8_t* bytes, unsigned count) override { connection_.SendRaw(bytes, count); }
    void xort(uint8_t* bytes, unsigned count) override { adapter_->Xort(bytes, count); }
    void xort_actual_carriage(uint8_t* bytes, unsigned count, unsigned& position) override
    {
        adapter_->XortActualCarriage(bytes, count, position);
    }

private:
    AbstractPlayerConnection& connection_;
    const std::shared_ptr<AESCryptoAdapter> adapter_;
};
