#pragma once
// What the TCP and the UDP input link share: the owner's (InputService's) collector callback,
// the input links' one AES cipher (owned by the InputService and shared by both links), the
// input framing of everything the client sends, a 10-second keep-alive and the error rule of
// the input links: a failure never raises a session error, it tells the Player that the input
// stream was lost (PLAYERMSG_INPUTS_CONNECTION_RESET).
// Threading: as AbstractPlayerConnection; the owner's thread is the input service's.

#include <cstdint>
#include <memory>
#include <string>

#include "player/connections/abstract_player_connection.h"
#include "transport/aes_crypto_adapter.h"
#include "transport/protobuf_message_collector.h"

class base_input_connection : public AbstractPlayerConnection {
public:
    static constexpr int64_t kKeepAliveSeconds = 10;

    void OnError(const ConnectionError& error) override;

    // The key stream of the shared cipher (the UDP link's packets). Every carriage operation of
    // one key runs on one thread.
    // Reports the current carriage, then scrambles the bytes in place from there.
    virtual void xort_actual_carriage(uint8_t* bytes, unsigned count, unsigned& carriage) = 0;
    // Moves the carriage to the position, then scrambles from there.
    virtual void xort_at_carriage(uint8_t* bytes, unsigned count, unsigned carriage) = 0;

protected:
    base_input_connection(std::string name, SessionHost* host, std::shared_ptr<ConnectionManager> manager, LinkId link,
                          std::shared_ptr<AESCryptoAdapter> adapter, ProtobufMessageCollector::Callback callback,
                          Clock clock);

    std::shared_ptr<DataMessage> prepareFrame(int type, const google::protobuf::MessageLite* message) override;
    void startNewStream() override { mCollector->Reset(); }
    const std::shared_ptr<AESCryptoAdapter>& adapter() const { return mAdapter; }

private:
    std::shared_ptr<AESCryptoAdapter> mAdapter;
    std::unique_ptr<ProtobufMessageCollector> mCollector;
    std::shared_ptr<input_message_preparer> mInputPreparer;
};
