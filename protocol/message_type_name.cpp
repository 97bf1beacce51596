#include "protocol/message_type_name.h"

#include <limits>

#include "network.pb.h"

const char* message_type_name(std::uint32_t type)
{
    // Numbers past INT32_MAX cannot be enumerators; do not let them wrap to negative ones.
    if (type > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return "";
    }
    return jx::network::protocol::MessageType_Name(static_cast<int>(type)).c_str();
}
