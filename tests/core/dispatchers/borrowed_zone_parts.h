#pragma once
// The zone pings own the link and the echo tests they are given; these hand them parts that the
// caller keeps and that outlive the pings (a test's recording link, a fuzz target's stand-ins).

#include "player/dispatchers/zone_pings.h"

struct BorrowedLink : ZonePingsLink {
    explicit BorrowedLink(ZonePingsLink& link) : link(link) {}
    void SendAnswer(int type, const google::protobuf::MessageLite& answer) override { link.SendAnswer(type, answer); }
    ZonePingsLink& link;
};

struct BorrowedTests : ZoneEchoTests {
    explicit BorrowedTests(ZoneEchoTests& tests) : tests(tests) {}
    int RunV1(krnet_echo_server* servers, int count, const krnet_abort_flag* abort) override
    {
        return tests.RunV1(servers, count, abort);
    }
    int RunV2(const char* host, uint16_t port, const krnet_v2_echo_settings& settings, krnet_v2_echo_result& result,
              const krnet_abort_flag* abort) override
    {
        return tests.RunV2(host, port, settings, result, abort);
    }
    ZoneEchoTests& tests;
};
