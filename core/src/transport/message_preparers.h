#pragma once
// Builders of outgoing frames. Each Prepare allocates one buffer of the final frame size,
// writes the frame into it and encrypts in place; the result starts at offset 0 and the whole
// buffer (GetData, GetSize) is the frame to send. A preparer keeps no state besides its
// adapter, which its owner sets after construction and shares with the link's collector;
// one thread at a time per preparer.

#include <cstdint>
#include <memory>

#include "transport/abstract_adapter.h"
#include "transport/data_message.h"
#include "transport/frame_codec.h"

namespace google::protobuf {
class MessageLite;
}

class AbstractMessagePreparer {
public:
    virtual ~AbstractMessagePreparer() = default;

    void SetAdapter(std::shared_ptr<AbstractAdapter> adapter) { adapter_ = std::move(adapter); }
    const std::shared_ptr<AbstractAdapter>& GetAdapter() const { return adapter_; }

protected:
    AbstractMessagePreparer() = default;

    std::shared_ptr<AbstractAdapter> adapter_;
};

// Control frames: without an adapter [n + 4][type][protobuf] (the game-controller link), with
// one [E][AES-256-CBC of [n + 4][type][protobuf][padding]] (manager and game-server links).
class ProtobufMessagePreparer : public AbstractMessagePreparer {
public:
    // message may be null for a type without a body.
    std::shared_ptr<ProtobufMessage> Prepare(int type, const google::protobuf::MessageLite* message) const;
};

// Key frames: [R][the RSA block of the bytes]. Needs an adapter (the peer kind's RSA key);
// throws std::logic_error without one.
class DataMessagePreparer : public AbstractMessagePreparer {
public:
    std::shared_ptr<DataMessage> Prepare(const uint8_t* bytes, uint32_t length) const;
};

// A clear-header frame: [E + 8][two words in clear, in the layout's order][AES-256-CBC of the
// n protobuf bytes, padded], encrypted in place with the adapter.
template <typename Frame>
std::shared_ptr<Frame> prepare_clear_header_frame(AbstractAdapter& adapter, frame_codec::ClearHeader layout, int type,
                                                  const google::protobuf::MessageLite* message)
{
    auto frame = std::make_shared<Frame>();
    const uint32_t n = frame_codec::body_size(message);
    frame->SetSizeAndOffset(static_cast<uint32_t>(adapter.GetEncryptedSize(static_cast<int>(n))) + frame_codec::kClearHeaderSize,
                            frame_codec::kClearHeaderSize);
    frame_codec::write_body(frame->GetData(), frame->GetRemaining(), message, n);
    frame->Advance(n);
    adapter.Encrypt(*frame);
    frame->SetOffset(0);
    frame_codec::write_clear_header(frame->GetBuffer(), frame->GetSize(), layout, n, static_cast<uint32_t>(type));
    frame->Advance(frame_codec::kClearHeaderSize);
    return frame;
}

// Input-link frames: [E + 8][n][type in clear][AES-256-CBC of the n protobuf bytes, padded].
// Needs the input links' shared AES adapter; throws std::logic_error without one.
class input_message_preparer {
public:
    void SetAdapter(std::shared_ptr<AbstractAdapter> adapter) { adapter_ = std::move(adapter); }

    std::shared_ptr<input_message> Prepare(int type, const google::protobuf::MessageLite* message) const;

private:
    std::shared_ptr<AbstractAdapter> adapter_;
};
