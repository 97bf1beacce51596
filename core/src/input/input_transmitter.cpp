/*
 * Events of a player step pass through add, which notes them as held state and hands them to the
 * version's append; Flush gives the buffered records to the version's send. Version 1 scrambles
 * the keys in its own records, writes the whole buffer at once and empties it. Version 2 writes
 * events into its newest packet, sends scrambled and compressed copies, and keeps that packet for
 * resends and later events. A step therefore needs update(true), the Add calls, update(false) and
 * then Flush, in that order.
 */
#include "input/input_transmitter.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/byte_cursor.h"
#include "common/parse_integer.h"
#include "common/thread.h"
#include "environment_system/environment_system.h"
#include "input/input_message_v1.h"
#include "input/input_message_v2.h"
#include "logger/logger.h"

namespace {
constexpr int kMaxVerbosity = 5;
constexpr int kLogRecordsVerbosity = 3;
constexpr size_t kDatagramHeader = 8;  // compressed length, message type
}  // namespace

// ---- shared ----------------------------------------------------------------------------------

int InputBaseTransmitter::configured_verbosity()
{
    // Leading blanks and trailing text are tolerated, so " 3x" reads as 3; text without a usable
    // number gives 0.
    const std::string text = environment_system::get_string(KR_ENV_INPUTS_VERBOSE_STREAM);
    IntegerRules rules;
    rules.skip_leading_blanks = true;
    rules.whole_text = false;
    rules.min = 0;
    rules.max = kMaxVerbosity;
    return static_cast<int>(parse_integer(text, rules).value_or(0));
}

// A verbosity outside 0 to 5 becomes 0 instead of being clamped, so 9 turns record logging off. An
// empty clock falls back to the stopwatch.
InputBaseTransmitter::InputBaseTransmitter(InputPacketLink& link, size_t record_size, int verbosity, Clock clock)
    : link_(link), record_size_(record_size), verbosity_(verbosity >= 0 && verbosity <= kMaxVerbosity ? verbosity : 0),
      clock_(clock ? std::move(clock) : Clock(&Stopwatch::now_microseconds))
{
    // Room only, not a limit: 128 records of 38 bytes make 4864 bytes for version 1, and the
    // buffer still grows beyond that.
    buffer_.reserve(kReservedRecords * record_size_);
    KR_LOG(KR_LOG_DEBUG, "Input transmitter verbose level: %d (KR_INPUT_VERBOSE)", verbosity_);
}

void InputBaseTransmitter::AddLayout(const std::array<char, InputEvent::kLayoutLength>& layout)
{
    add(InputEvent::change_layout(layout));
}
void InputBaseTransmitter::AddJoystick(const InputEvent& event) { add(event); }
void InputBaseTransmitter::AddMouse(const InputEvent& event) { add(event); }
void InputBaseTransmitter::AddKeyboard(const InputEvent& event) { add(event); }

void InputBaseTransmitter::add(const InputEvent& event)
{
    // A dropped event is not tracked either, so a forced release covers only events that reached
    // the buffer.
    if (!batch_open_)
        return;
    held_.track(event);
    append(event);
    // Counted after append, because version 2 compares the number of events already in the batch
    // with its slot count.
    ++batch_event_count_;
}

void InputBaseTransmitter::update(bool open)
{
    // Opening an open batch changes nothing; restarting the count there would let version 2
    // overfill a packet.
    if (open == batch_open_)
        return;
    batch_open_ = open;
    if (open)
        batch_event_count_ = 0;
}

void InputBaseTransmitter::Flush(bool force, int& count, int& bytes)
{
    count = 0;
    bytes = 0;
    if (batch_open_)
        return;
    // After a batch of 18 events, two releases fill the version 2 packet to 20 and the third
    // starts a new one.
    if (force) {
        // The releases count towards the batch like any event, so that more than a packet's
        // worth of them starts new packets instead of pushing the oldest out unsent.
        held_.releaseAll([this](InputEvent& undo) {
            undo.time = clock_();
            append(undo);
            ++batch_event_count_;
        });
    }
    // Version 2 keeps one packet from its first event on, so even a flush without new events
    // reaches send, which is how resends happen.
    if (buffer_.empty() || blocked_)
        return;
    send(count, bytes);
}

uint8_t* InputBaseTransmitter::appendRecord()
{
    buffer_.resize(buffer_.size() + record_size_);
    return buffer_.data() + buffer_.size() - record_size_;
}

// ---- version 1 -------------------------------------------------------------------------------

InputTransmitterV1::InputTransmitterV1(InputPacketLink& link, int verbosity, Clock clock)
    : InputBaseTransmitter(link, input_message_v1::kSize, verbosity, std::move(clock))
{
}

void InputTransmitterV1::append(const InputEvent& event) { input_message_v1::encode(event, appendRecord()); }

void InputTransmitterV1::send(int& count, int& bytes)
{
    const size_t records = recordCount();
    const bool log = verbosity_ >= kLogRecordsVerbosity;
    std::vector<uint32_t> plain_keys;
    if (log)
        plain_keys.resize(records);
    for (size_t i = 0; i < records; ++i) {
        uint8_t* r = record(i);
        if (!input_message_v1::is_keyboard(r))
            continue;
        // The key index must be read before xort overwrites the key bytes in place.
        if (log) {
            plain_keys[i] = input_message_v1::key_index(r);
            input_message_v1::set_zero_field(r, plain_keys[i]);
        }
        link_.xort(r + input_message_v1::kKeyOffset, input_message_v1::kKeyLength);
    }
    // The zero field holds the plain key index only while logging; it returns to 0 before the
    // write, so the index never goes out unscrambled.
    if (log) {
        logRecords(plain_keys);
        for (size_t i = 0; i < records; ++i)
            input_message_v1::set_zero_field(record(i), 0);
    }
    link_.send_raw(buffer_.data(), static_cast<unsigned>(buffer_.size()));
    count = static_cast<int>(records);
    bytes = static_cast<int>(buffer_.size());
    // The keys were scrambled in place, so keeping these records for another flush would scramble
    // them twice.
    buffer_.clear();
}

void InputTransmitterV1::logRecords(const std::vector<uint32_t>& plain_keys)
{
    std::string text;
    for (size_t i = 0; i < recordCount(); ++i) {
        if (i > 0)
            text += ", ";
        text += input_message_v1::describe(record(i), plain_keys[i], verbosity_);
    }
    KR_LOG(KR_LOG_DEBUG, "IS[%d] { %s }", static_cast<int>(recordCount()), text.c_str());
}

// ---- version 2 -------------------------------------------------------------------------------

InputTransmitterV2::InputTransmitterV2(InputPacketLink& link, int verbosity, Clock clock, resend_timer timer)
    : InputBaseTransmitter(link, input_message_v2::kSize, verbosity, std::move(clock)), timer_(std::move(timer)),
      scratch_(input_message_v2::kSize), compressed_(compressBound(input_message_v2::kSize) + kDatagramHeader)
{
}

void InputTransmitterV2::append(const InputEvent& event)
{
    if (recordCount() == 0) {
        input_message_v2::init(appendRecord());
    } else if (batch_event_count_ == input_message_v2::kSlotCount) {
        // Every packet carries at most 20 events that are new to it: the next ones go into a
        // copy that follows it.
        uint8_t* next = appendRecord();
        // Taken from next, since appendRecord may reallocate the buffer and leave earlier record
        // pointers dangling. A batch of 45 events thus ends in three packets, holding 20, 20 and 5
        // new ones.
        const uint8_t* previous = next - record_size_;
        std::memcpy(next, previous, record_size_);
        input_message_v2::set_number(next, input_message_v2::number(previous) + 1);
        input_message_v2::set_key_stream_offset(next, 0);
        batch_event_count_ = 0;
    }
    input_message_v2::write_event(record(recordCount() - 1), event);
}

void InputTransmitterV2::send(int& count, int& bytes)
{
    uint8_t* newest = record(recordCount() - 1);
    const uint32_t newest_event = input_message_v2::event_count(newest);
    if (newest_event == acknowledged_event_id_)
        return;  // the server has everything
    if (timer_.isWaiting(newest_event))
        return;  // sent already; its resend time has not come
    for (size_t i = 0; i < recordCount(); ++i) {
        if (sendPacket(record(i), bytes))
            ++count;
    }
    // Only the newest state is kept: the next step's events are written into it, and it is
    // what the next flush (or resend) sends.
    if (recordCount() > 1) {
        std::memmove(buffer_.data(), newest, record_size_);
        buffer_.resize(record_size_);
    }
    // The shrink above leaves the old pointer past the end, so it is taken again. The kept packet
    // gets a fresh number: after packets 7, 8 and 9 go out, it becomes 10, and a resend carries
    // that number with the same events.
    newest = record(0);
    input_message_v2::set_number(newest, input_message_v2::number(newest) + 1);
    input_message_v2::set_key_stream_offset(newest, 0);
    timer_.recordSend(newest_event);
}

bool InputTransmitterV2::sendPacket(const uint8_t* packet, int& bytes)
{
    // The stored packet stays plain; a scrambled copy goes out, so the carriage moves exactly
    // once over the bytes sent.
    uint8_t* copy = scratch_.data();
    std::memcpy(copy, packet, input_message_v2::kSize);
    unsigned position = 0;
    // The keyboard bits go first: this call yields the position stored in the copy, and scrambling
    // the key bytes earlier would shift it.
    link_.xort_actual_carriage(copy + input_message_v2::kKeyboardBitsOffset,
                               input_message_v2::kKeyboardBitsLength, position);
    input_message_v2::set_key_stream_offset(copy, position);
    input_message_v2::for_each_keyboard_key_byte(copy, [this](uint8_t* key) { link_.xort(key, 1); });

    // Passed in as the room available and read back as the compressed size, so 100 compressed
    // bytes give a header length of 100 and a datagram of 108.
    size_t length = compressed_.size() - kDatagramHeader;
    const int result = compressor_.compress(copy, input_message_v2::kSize, compressed_.data() + kDatagramHeader, length);
    if (result == Z_MEM_ERROR) {
        KR_LOG(KR_LOG_ERROR, "Compress input message: there is not enough memory");
        return false;
    }
    if (result == Z_BUF_ERROR) {
        KR_LOG(KR_LOG_ERROR, "Compress input message: there is not enough room in the output buffer");
        return false;
    }
    if (result != Z_OK)
        return false;
    ByteWriter header(compressed_.data(), kDatagramHeader);
    header.u32le(static_cast<uint32_t>(length));
    header.u32le(input_message_v2::kMessageType);
    const unsigned datagram = static_cast<unsigned>(length + kDatagramHeader);
    link_.send_raw(compressed_.data(), datagram);
    bytes += static_cast<int>(datagram);
    return true;
}
