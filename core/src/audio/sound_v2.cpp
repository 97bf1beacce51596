/*
 * Serialises the stream request, and reads or writes datagram headers in place through a pointer
 * and a length. attach and view both set that pair; they differ in whether the size they are given
 * leaves out the header or includes it. Header fields and payload go through hasHeader, so an
 * unset or short view is not dereferenced.
 */
#include "audio/sound_v2.h"

#include "common/byte_cursor.h"

namespace sound_v2 {

namespace {
constexpr uint32_t kRequestAlwaysSet = 1;
constexpr unsigned kDscpShift = 3;
constexpr uint32_t kDscpMask = 0x3F;
}  // namespace

std::array<uint8_t, kRequestSize> build_request(int32_t token, int dscp)
{
    std::array<uint8_t, kRequestSize> request{};
    ByteWriter writer(request.data(), request.size());
    writer.u32be(static_cast<uint32_t>(token));
    // A dscp of 46 gives 1 | (46 << 3) = 369 = 0x171, written as the bytes 71 01 00 00. The mask
    // comes before the shift, so higher bits of dscp cannot spill into the rest of the word.
    writer.u32le(kRequestAlwaysSet | ((static_cast<uint32_t>(dscp) & kDscpMask) << kDscpShift));
    return request;
}

}  // namespace sound_v2

uint8_t* SoundV2DataOutboundBuffer::payload() const
{
    return hasHeader() ? buffer_ + sound_v2::kHeaderSize : nullptr;
}

size_t SoundV2DataOutboundBuffer::setPayloadSize(size_t n)
{
    datagram_size_ = n + sound_v2::kHeaderSize;
    return datagram_size_;
}

void SoundV2DataOutboundBuffer::attach(uint8_t* buffer, size_t payload_size)
{
    buffer_ = buffer;
    setPayloadSize(payload_size);
}

void SoundV2DataOutboundBuffer::view(uint8_t* buffer, size_t datagram_size)
{
    buffer_ = buffer;
    datagram_size_ = datagram_size;
}

sound_v2::Validation SoundV2DataOutboundBuffer::validate(int32_t expected_token, int32_t last_sequence) const
{
    using sound_v2::Validation;
    if (token() != expected_token)
        return Validation::WrongToken;
    const int32_t number = sequence();
    // With last_sequence 10, number 10 is a Duplicate, 9 is Late, and both 11 and 15 are Accepted,
    // so a gap is no reason to reject. Nothing is stored here: the caller has to advance
    // last_sequence itself.
    if (number == last_sequence)
        return Validation::Duplicate;
    if (number < last_sequence)
        return Validation::Late;
    return Validation::Accepted;
}

bool SoundV2DataOutboundBuffer::hasHeader() const
{
    return buffer_ != nullptr && datagram_size_ >= sound_v2::kHeaderSize;
}

int32_t SoundV2DataOutboundBuffer::field(size_t offset) const
{
    if (!hasHeader())
        return 0;
    ByteReader reader(buffer_ + offset, sound_v2::kHeaderSize - offset);
    return static_cast<int32_t>(reader.u32le());
}

void SoundV2DataOutboundBuffer::setField(size_t offset, int32_t value)
{
    if (!hasHeader())
        return;
    ByteWriter writer(buffer_ + offset, sound_v2::kHeaderSize - offset);
    writer.u32le(static_cast<uint32_t>(value));
}

size_t SoundV2DataInboundBuffer::size() const
{
    // The comparison guards an unsigned subtraction: a 5-byte datagram would otherwise give a huge
    // size instead of 0.
    return datagramSize() >= sound_v2::kHeaderSize ? datagramSize() - sound_v2::kHeaderSize : 0;
}
