#pragma once
// The statistics of the version 2 echo test, apart from the network so that they can be
// checked with chosen pings. Pure; any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "krnet/krnet.h"

namespace krnet {

struct EchoV2Record {
    uint16_t id = 0;
    kr_time sent{0, 0};
    kr_time received{0, 0};
    int64_t ping_us = 0;
};

// Fills the client-side statistics: pings sent, the first echo (id 1, kept apart) and the
// minimum, maximum, average (integer), jitter (population deviation around that average) and
// median of the other echoes. With the bye answer's record count, also the server's side.
void fill_echo_v2_result(uint16_t pings_sent, const std::optional<EchoV2Record>& first,
                         std::vector<EchoV2Record> others, std::optional<uint16_t> bye_answer_count,
                         krnet_v2_echo_result& result);

}  // namespace krnet
