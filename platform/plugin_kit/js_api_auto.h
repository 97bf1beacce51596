#pragma once
// The kit's ready-made scripting object with its built-in members: the methods "toString",
// "getAttribute" and "setAttribute" and the read-only properties "value" and "valid".
// Browser thread only.

#include <map>

#include "plugin_kit/js_api.h"

namespace FB {

class JSAPIAuto : public JSAPI {
public:
    static constexpr const char* kDefaultDescription = "<JSAPI-Auto Javascript Object>";

    explicit JSAPIAuto(std::string description = kDefaultDescription);

    std::vector<std::string> member_names() const override;
    bool has_method(const std::string& name) const override;
    bool has_property(const std::string& name) const override;
    bool invoke(const std::string& name, const VariantList& args, variant& result) override;
    bool get_property(const std::string& name, variant& result) const override;
    bool set_property(const std::string& name, const variant& value) override;

private:
    // "toString" and "value" give the description.
    std::string description_;
    // Set by the page through "setAttribute", read back through "getAttribute".
    std::map<std::string, variant> attributes_;
};

}  // namespace FB
