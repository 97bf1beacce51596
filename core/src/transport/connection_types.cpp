/*
 * Turns connection states and system error codes into text for logs and error events.
 */
#include "transport/connection_types.h"

const char* connectionStateName(int state)
{
    switch (state) {
    case DISCONNECTED: return "DISCONNECTED";
    case CONNECTING: return "CONNECTING";
    case CONNECTED: return "CONNECTED";
    default: return "";
    }
}

ConnectionError ConnectionError::fromErrorCode(const boost::system::error_code& error, Operation operation)
{
    ConnectionError result;
    result.value = error.value();
    result.message = error.message();
    result.operation = operation;
    result.category = error.category().name();
    // For example, category "system", value 111 and message "Connection refused" give "system,
    // code 111, Connection refused".
    result.text = result.category + ", code " + std::to_string(result.value) + ", " + result.message;
    return result;
}
