#include "window/event_wake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "window/display_loss.h"

namespace kr_window {

namespace {

// One for the process, made on first use and kept to its end.
int WakeDescriptor()
{
    static const int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return descriptor;
}

}  // namespace

void wait_for_events(uint32_t timeout_ms)
{
    pollfd watched[2] = {{WakeDescriptor(), POLLIN, 0}, {display_connection(), POLLIN, 0}};
    const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
    if (::poll(watched, count, static_cast<int>(timeout_ms)) > 0 && (watched[0].revents & POLLIN)) {
        uint64_t wakes = 0;
        // Non-blocking: a wake another thread took meanwhile leaves nothing to read.
        if (::read(watched[0].fd, &wakes, sizeof(wakes)) < 0)
            return;
    }
}

void wake_waiting_loop()
{
    const uint64_t one = 1;
    if (::write(WakeDescriptor(), &one, sizeof(one)) < 0)
        return;  // the counter is full: the loop has wakes enough waiting
}

}  // namespace kr_window
