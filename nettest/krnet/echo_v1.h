#pragma once
// The version 1 echo test with its waits as parameters, so that tests need not sit through the
// service's seconds. krnet_run_test_echo_client runs it with the defaults.

#include "krnet/krnet.h"

namespace krnet {

struct EchoV1Timing {
    // The receive thread's wait for one datagram while pings are still being sent, and after.
    kr_time wait_while_sending{5, 0};
    kr_time wait_after_sending{2, 0};
    // The receive thread gives up after this long without an echo.
    int64_t silence_limit_us = 3000000;
};

int run_echo_v1(krnet_echo_server* servers, int count, const krnet_abort_flag* abort, const EchoV1Timing& timing);

}  // namespace krnet
