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
    writer.u32le(kRequestAlwaysSet | ((static_cast<uint32_t>(dscp) & kDscpMask) << kDscpShift));
    return request;
}

std::optional<DatagramHeader> read_header(const uint8_t* datagram, size_t length)
{
    ByteReader reader(datagram, length);
    DatagramHeader header;
    header.sequence = static_cast<int32_t>(reader.u32le());
    header.token = static_cast<int32_t>(reader.u32le());
    if (!reader.ok())
        return std::nullopt;
    return header;
}

Validation validate(const DatagramHeader& header, int32_t expected_token, int32_t last_sequence)
{
    if (header.token != expected_token)
        return Validation::WrongToken;
    if (header.sequence == last_sequence)
        return Validation::Duplicate;
    if (header.sequence < last_sequence)
        return Validation::Late;
    return Validation::Accepted;
}

}  // namespace sound_v2
