// Feeds arbitrary bytes to the network-test library's parsers of what a test server sends: the
// "KRNS" header, the SETTINGS record, the version 1 echo replies and the version 2 answers and
// echoes. Every read must stay inside the input (AddressSanitizer checks each byte) and an
// accepted header must respect the receiver's limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "krnet/bandwidth_test.h"
#include "krnet/echo_packets.h"
#include "krnet/kr_com.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace krnet;
    KrnsHeader header;
    if (parse_krns_header(data, size, header) == HeaderCheck::Ok &&
        (size < kKrnsHeaderSize || header.payload_length > kKrnsMaxPayload))
        std::abort();

    BandwidthSettings settings;
    if (read_settings(data, size, settings) != (size >= kSettingsSize))
        std::abort();

    EchoV1Reply reply;
    if (parse_echo_v1_reply(data, size, reply) && size < kEchoV1StartSize)
        std::abort();

    uint16_t number = 0;
    parse_echo_v2_head(data, size, ECHO_V2_HELLO_ANSWER, number);
    parse_echo_v2_head(data, size, ECHO_V2_BYE_ANSWER, number);
    EchoV2Echo echo;
    if (parse_echo_v2_echo(data, size, echo) && size != kEchoV2PingSize)
        std::abort();
    return 0;
}
