/*
 * Answers a page's calls on the built-in scripting object from two fixed name lists, a description
 * and an attribute map. The lists only tell which members exist, and they do so whether or not the
 * object is still valid. The calls themselves are matched by name again in invoke and
 * get_property, so a new member needs both a list entry and a branch there.
 */
#include "plugin_kit/js_api_auto.h"

#include <algorithm>

namespace FB {

namespace {

constexpr const char* kToString = "toString";
constexpr const char* kGetAttribute = "getAttribute";
constexpr const char* kSetAttribute = "setAttribute";
constexpr const char* kValue = "value";
constexpr const char* kValid = "valid";

const std::vector<std::string>& method_names()
{
    static const std::vector<std::string> names = {kToString, kGetAttribute, kSetAttribute};
    return names;
}

const std::vector<std::string>& property_names()
{
    static const std::vector<std::string> names = {kValue, kValid};
    return names;
}

bool listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

JSAPIAuto::JSAPIAuto(std::string description) : description_(std::move(description)) {}

std::vector<std::string> JSAPIAuto::member_names() const
{
    std::vector<std::string> names = method_names();
    names.insert(names.end(), property_names().begin(), property_names().end());
    return names;
}

bool JSAPIAuto::has_method(const std::string& name) const
{
    return listed(method_names(), name);
}

bool JSAPIAuto::has_property(const std::string& name) const
{
    return listed(property_names(), name);
}

bool JSAPIAuto::invoke(const std::string& name, const VariantList& args, variant& result)
{
    // A released object answers only "valid", so that a page can tell it is gone.
    if (!valid())
        return false;
    if (name == kToString) {
        result = description_;
        return true;
    }
    // Stays null when the first argument is missing or not a text, so getAttribute(5) passes both
    // branches below and fails.
    const std::string* attribute = args.empty() ? nullptr : std::get_if<std::string>(&args[0]);
    if (name == kGetAttribute && attribute != nullptr) {
        const auto found = attributes_.find(*attribute);
        // An attribute that was never set reads as undefined, and the call still succeeds. Using
        // find keeps a read from adding an entry.
        result = found == attributes_.end() ? variant() : found->second;
        return true;
    }
    if (name == kSetAttribute && attribute != nullptr && args.size() >= 2) {
        attributes_[*attribute] = args[1];
        result = variant();
        return true;
    }
    return false;
}

bool JSAPIAuto::get_property(const std::string& name, variant& result) const
{
    if (name == kValid) {
        result = valid();
        return true;
    }
    // After invalidate() "value" fails, while "valid" above still succeeds and gives false.
    if (name == kValue && valid()) {
        result = description_;
        return true;
    }
    return false;
}

bool JSAPIAuto::set_property(const std::string& name, const variant& value)
{
    (void)name;
    (void)value;
    return false;  // both built-in properties are read-only
}

}  // namespace FB
