/*
 * Calls the given function inside a try block: a TransportException is logged with its text,
 * anything else thrown with a fixed line, and neither reaches the caller.
 */
#include "player/service_disconnect.h"

#include "logger/logger.h"
#include "transport/transport_exception.h"

void disconnect_logged(const std::function<void()>& disconnect)
{
    try {
        disconnect();
    } catch (const TransportException& exception) {
        KR_LOG_AS(KR_LOG_ERROR, "Player::disconnectServices", "Service disconnect exception: %s", exception.what());
    } catch (...) {
        KR_LOG_AS(KR_LOG_ERROR, "Player::disconnectServices", "Service disconnect exception");
    }
}
