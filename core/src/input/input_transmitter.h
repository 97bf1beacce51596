#pragma once
// The input transmitters turn the events of a player step into the bytes of the input link.
// Both versions share the batch, the held-state bookkeeping, the forced release and the
// outgoing buffer of fixed-size records; they differ in the record and in how a flush sends:
//  - InputTransmitterV1 (TCP): one 38-byte record per event, all records of a flush in one
//    write;
//  - InputTransmitterV2 (UDP): 763-byte packets of the whole input state and the last 20
//    events, zlib-compressed; the newest packet is sent again on the resend timer until the
//    server acknowledges its newest event.
// Events are accepted only while a batch is open (update(true)); a flush happens when it is
// closed.
//
// Threading: the player thread only (the InputService's lock held).

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "input/held_inputs.h"
#include "input/input_event.h"
#include "input/input_packet_link.h"
#include "input/packet_compressor.h"
#include "input/resend_timer.h"

class InputBaseTransmitter {
public:
    using Clock = std::function<uint64_t()>;  // microseconds
    static constexpr size_t kReservedRecords = 128;

    virtual ~InputBaseTransmitter() = default;
    InputBaseTransmitter(const InputBaseTransmitter&) = delete;
    InputBaseTransmitter& operator=(const InputBaseTransmitter&) = delete;

    // Each adds one event while a batch is open, and nothing otherwise.
    void AddLayout(const std::array<char, InputEvent::kLayoutLength>& layout);
    void AddJoystick(const InputEvent& event);
    void AddMouse(const InputEvent& event);
    void AddKeyboard(const InputEvent& event);

    // Sends what the transmitter holds; with force, first releases everything held. Nothing
    // while a batch is open or while blocked (kept for a later flush). Counts what was sent.
    void Flush(bool force, int& count, int& bytes);

    // Opens or closes a batch; opening starts the batch's event count at zero.
    void update(bool open);
    void setBlocked(bool blocked) { blocked_ = blocked; }
    // The server's newest acknowledged event id (SC_INPUT_REPORT).
    void setAcknowledgedEventId(uint32_t id) { acknowledged_event_id_ = id; }

    // The setting KR_INPUTS_VERBOSE_STREAM, 0 to 5 (anything else is 0).
    static int configured_verbosity();

protected:
    InputBaseTransmitter(InputPacketLink& link, size_t record_size, int verbosity, Clock clock);

    // Writes the event into the outgoing buffer.
    virtual void append(const InputEvent& event) = 0;
    // Sends the buffered records (there is at least one; not blocked).
    virtual void send(int& count, int& bytes) = 0;

    size_t recordCount() const { return buffer_.size() / record_size_; }
    uint8_t* record(size_t i) { return buffer_.data() + i * record_size_; }
    // A new record at the end of the buffer (zeroed).
    uint8_t* appendRecord();

    InputPacketLink& link_;
    std::vector<uint8_t> buffer_;
    const size_t record_size_;
    uint32_t batch_event_count_ = 0;
    uint32_t acknowledged_event_id_ = 0;
    const int verbosity_;

private:
    void add(const InputEvent& event);

    bool batch_open_ = false;
    bool blocked_ = false;
    HeldInputs held_;
    Clock clock_;
};

class InputTransmitterV1 final : public InputBaseTransmitter {
public:
    explicit InputTransmitterV1(InputPacketLink& link, int verbosity = configured_verbosity(), Clock clock = {});

private:
    void append(const InputEvent& event) override;
    void send(int& count, int& bytes) override;
    void logRecords(const std::vector<uint32_t>& plain_keys);
};

class InputTransmitterV2 final : public InputBaseTransmitter {
public:
    InputTransmitterV2(InputPacketLink& link, int verbosity = configured_verbosity(), Clock clock = {},
                       resend_timer timer = resend_timer());

private:
    void append(const InputEvent& event) override;
    void send(int& count, int& bytes) override;
    // Scrambles a copy of the packet, compresses it and sends it; false when zlib failed.
    bool sendPacket(const uint8_t* packet, int& bytes);

    resend_timer timer_;
    PacketCompressor compressor_;
    std::vector<uint8_t> scratch_;     // the packet as scrambled for sending
    std::vector<uint8_t> compressed_;  // length, type, zlib data
};
