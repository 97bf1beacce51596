#pragma once
// Fills, reads, prints and tests Capabilities messages. Capabilities travel as the names of the
// CapabilitiesType enumerators ("DEBUG", "PING", "PING_V2", "UDP_INPUTS"), never as numbers.
// Any thread, on messages that thread owns.

#include <string>
#include <vector>

#include "network.pb.h"

class CapabilitiesFactory {
public:
    using Capabilities = jx::network::protocol::Capabilities;
    using CapabilitiesType = jx::network::protocol::CapabilitiesType;

    static void AddCapability(Capabilities& message, CapabilitiesType type);
    // Appends every name of the message, in message order.
    static void GetCapabilityNames(const Capabilities& message, std::vector<std::string>& names);
    // Logs "<prefix>: <names joined by ", ">".
    static void PrintCapabilities(const Capabilities& message, const char* prefix);
    // Whole names only, case-sensitive.
    static bool HasCapability(const Capabilities& message, CapabilitiesType type);
    static bool HasCapability(const std::vector<std::string>& names, CapabilitiesType type);
};
