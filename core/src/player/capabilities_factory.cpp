/*
 * Turns a capability into its enumerator's name when adding and again when testing, so both sides
 * compare the same generated strings. The functions keep no state and touch only their arguments.
 */
#include "player/capabilities_factory.h"

#include <algorithm>

#include "logger/logger.h"

void CapabilitiesFactory::AddCapability(Capabilities& message, CapabilitiesType type)
{
    // Duplicates are not filtered: adding PING twice lists it twice.
    message.add_capabilities(jx::network::protocol::CapabilitiesType_Name(type));
}

void CapabilitiesFactory::GetCapabilityNames(const Capabilities& message, std::vector<std::string>& names)
{
    names.insert(names.end(), message.capabilities().begin(), message.capabilities().end());
}

void CapabilitiesFactory::PrintCapabilities(const Capabilities& message, const char* prefix)
{
    std::string joined;
    for (const std::string& name : message.capabilities()) {
        // The separator waits until something has been joined: DEBUG and PING give "DEBUG, PING",
        // an empty message gives an empty string.
        if (!joined.empty())
            joined += ", ";
        joined += name;
    }
    KR_LOG(KR_LOG_INFO, "%s: %s", prefix, joined.c_str());
}

bool CapabilitiesFactory::HasCapability(const Capabilities& message, CapabilitiesType type)
{
    const std::string& wanted = jx::network::protocol::CapabilitiesType_Name(type);
    const auto& names = message.capabilities();
    return std::find(names.begin(), names.end(), wanted) != names.end();
}

// The same test for a list already taken out by GetCapabilityNames.
bool CapabilitiesFactory::HasCapability(const std::vector<std::string>& names, CapabilitiesType type)
{
    const std::string& wanted = jx::network::protocol::CapabilitiesType_Name(type);
    return std::find(names.begin(), names.end(), wanted) != names.end();
}
