#pragma once
// Reassembles the frames a link receives into complete messages. Bound to the onReceive slot
// of the link's ConnectionHandler, so Collect runs on the owner's thread only and needs no
// lock. A frame may span any number of receive events.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "transport/abstract_adapter.h"
#include "transport/data_message.h"
#include "transport/frame_codec.h"

class ConnectionManager;

class AbstractMessageCollector {
public:
    virtual ~AbstractMessageCollector() = default;
    virtual unsigned Collect() = 0;

protected:
    AbstractMessageCollector() = default;
};

class ProtobufMessageCollector : public AbstractMessageCollector {
public:
    // Called once per complete frame with [type][protobuf], or with an empty message (type 0)
    // when the adapter refused the frame. The message is cleared when the callback returns:
    // the callback copies whatever it keeps.
    using Callback = std::function<void(ProtobufMessage&)>;
    // Copies up to maximum received bytes to destination and returns the count; 0 when none
    // are waiting.
    using ReadFunction = std::function<unsigned(uint8_t* destination, int maximum)>;

    // The largest frame body the collector will hold; longer frames are skipped unread.
    static constexpr uint32_t kMaxFrameLength = 1048576;

    // Reads the link's bytes through ConnectionManager::Read under the connection id.
    ProtobufMessageCollector(int connection_id, std::shared_ptr<ConnectionManager> manager, Callback callback);
    // Reads through any byte source (the fuzz target and the tests use this).
    ProtobufMessageCollector(int connection_id, ReadFunction read, Callback callback);

    // Without an adapter the link is plain (the game-controller link).
    void SetAdapter(std::shared_ptr<AbstractAdapter> adapter) { adapter_ = std::move(adapter); }

    // Drops a frame in progress (header bytes, a partial body, bytes still to skip): the bytes
    // that would complete it went with the connection that carried it. Owner's thread.
    void Reset();

    // Drains what the link holds, calling the callback once per complete frame. Returns the
    // count of the last read (always 0); callers ignore it.
    unsigned Collect() override;

private:
    // Reads and drops up to discard_remaining_ bytes; false when nothing more is waiting.
    bool discard_waiting_bytes();
    // Reads header bytes; true once a frame has been sized (or skipped), false when the
    // header is still incomplete.
    bool read_header();
    void deliver();

    int connection_id_;
    std::shared_ptr<ConnectionManager> manager_;
    ReadFunction read_;
    Callback callback_;
    ProtobufMessage message_;
    std::array<uint8_t, frame_codec::kWordSize> header_{};
    uint32_t header_count_ = 0;
    uint32_t discard_remaining_ = 0;
    std::shared_ptr<AbstractAdapter> adapter_;
};
