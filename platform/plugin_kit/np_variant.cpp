/*
 * Converts script values between the browser's tagged union and the kit's variant. Inbound texts
 * are copied, so the kit's value does not depend on the browser's memory. Outbound texts are
 * copied into browser memory by to_browser, or merely pointed at by borrowed_text, and the two
 * must be released differently.
 */
#include "plugin_kit/np_variant.h"

#include <cstring>
#include <limits>

namespace FB::npapi {

bool from_browser(const NPVariant& value, variant& result)
{
    switch (value.type) {
    case NPVariantType::Void:
        result = std::monostate();
        return true;
    case NPVariantType::Null:
        result = nullptr;
        return true;
    case NPVariantType::Bool: {
        // Read as a byte: a browser's true need not be 1, and any other bool value is not a
        // valid bool.
        uint8_t raw = 0;
        std::memcpy(&raw, &value.value.boolValue, sizeof raw);
        result = raw != 0;
        return true;
    }
    case NPVariantType::Int32:
        result = value.value.intValue;
        return true;
    case NPVariantType::Double:
        result = value.value.doubleValue;
        return true;
    case NPVariantType::String: {
        const NPString& text = value.value.stringValue;
        // A null pointer is accepted with length 0, as an empty text; with a greater length there
        // is nothing to read and the conversion fails.
        if (text.UTF8Length > 0 && text.UTF8Characters == nullptr)
            return false;
        result = text.UTF8Length == 0 ? std::string() : std::string(text.UTF8Characters, text.UTF8Length);
        return true;
    }
    case NPVariantType::Object:
        break;
    }
    return false;
}

namespace {

struct ToBrowser {
    const NPNetscapeFuncs& browser;
    NPVariant& result;

    bool operator()(std::monostate) const { return set(NPVariantType::Void); }
    bool operator()(std::nullptr_t) const { return set(NPVariantType::Null); }
    bool operator()(bool value) const
    {
        result.value.boolValue = value;
        return set(NPVariantType::Bool);
    }
    bool operator()(int32_t value) const
    {
        result.value.intValue = value;
        return set(NPVariantType::Int32);
    }
    bool operator()(double value) const
    {
        result.value.doubleValue = value;
        return set(NPVariantType::Double);
    }
    bool operator()(const std::string& value) const
    {
        // Room for the terminator must fit the 32-bit size as well: a text of 4294967295 bytes
        // would make the sum wrap to 0, so the longest one accepted has 4294967294.
        if (value.size() >= std::numeric_limits<uint32_t>::max())
            return false;
        auto* copy = static_cast<char*>(browser.memalloc(static_cast<uint32_t>(value.size() + 1)));
        if (copy == nullptr)
            return false;
        // The terminator is copied but not counted: "abc" takes 4 bytes and is given length 3.
        std::memcpy(copy, value.c_str(), value.size() + 1);
        result.value.stringValue = NPString{copy, static_cast<uint32_t>(value.size())};
        return set(NPVariantType::String);
    }

    bool set(NPVariantType type) const
    {
        // Set after the payload, so a text that fails to copy leaves the result's type as it was.
        result.type = type;
        return true;
    }
};

}  // namespace

bool to_browser(const NPNetscapeFuncs& browser, const variant& value, NPVariant& result)
{
    // The overload follows the type held, so an int32_t 7 goes out as Int32 and a double 7.0 as
    // Double.
    return std::visit(ToBrowser{browser, result}, value);
}

NPVariant borrowed_text(const std::string& text)
{
    // Valid only while the text lives unchanged. It must not go to releasevariantvalue, which
    // would free memory that the browser did not allocate.
    NPVariant variant{};
    variant.type = NPVariantType::String;
    variant.value.stringValue = NPString{text.c_str(), static_cast<uint32_t>(text.size())};
    return variant;
}

std::optional<std::string> identifier_name(const NPNetscapeFuncs& browser, NPIdentifier identifier)
{
    if (identifier == nullptr || !browser.identifierisstring(identifier))
        return std::nullopt;
    char* name = browser.utf8fromidentifier(identifier);
    if (name == nullptr)
        return std::nullopt;
    // Copied first, because the name is the browser's memory and is gone after memfree.
    std::string copy = name;
    browser.memfree(name);
    return copy;
}

}  // namespace FB::npapi
