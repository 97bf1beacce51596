#pragma once
// A scriptable object as the page's scripts see it: named methods and properties with script
// values. The kit hands it to the browser behind a scripting wrapper. Browser thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace FB {

// A script value: undefined (std::monostate), null, a boolean, a number or a text. Script
// objects do not cross into the kit.
using variant = std::variant<std::monostate, std::nullptr_t, bool, int32_t, double, std::string>;
using VariantList = std::vector<variant>;

class JSAPI {
public:
    virtual ~JSAPI() = default;

    virtual std::vector<std::string> member_names() const = 0;
    virtual bool has_method(const std::string& name) const = 0;
    virtual bool has_property(const std::string& name) const = 0;
    // False when the call fails; the browser then raises a script error.
    virtual bool invoke(const std::string& name, const VariantList& args, variant& result) = 0;
    virtual bool get_property(const std::string& name, variant& result) const = 0;
    virtual bool set_property(const std::string& name, const variant& value) = 0;

    // An object is valid until the plug-in that made it lets it go; scripts may still hold it
    // after that, but it no longer answers for the plug-in.
    bool valid() const { return valid_; }
    void invalidate() { valid_ = false; }

private:
    bool valid_ = true;
};

using JSAPIPtr = std::shared_ptr<JSAPI>;

}  // namespace FB
