/*
 * Checks the type of a RapidJSON value before calling its typed getter, since those getters
 * require a matching type. The member readers go through find_member and write out only once the
 * check has passed.
 */
#include "helpers/json_helpers.h"

#include <cmath>
#include <limits>

namespace {

// The result points into object, so it lasts only as long as that member stays in place.
const rapidjson::Value* find_member(const rapidjson::Value& object, const char* name)
{
    if (!object.IsObject() || name == nullptr)
        return nullptr;
    const auto member = object.FindMember(name);
    return member == object.MemberEnd() ? nullptr : &member->value;
}

int32_t clamp_to_int32(double value)
{
    // Converting a double outside the target range is undefined, so hold it to the range first.
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (value <= kMin)
        return std::numeric_limits<int32_t>::min();
    if (value >= kMax)
        return std::numeric_limits<int32_t>::max();
    // Truncation drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int32_t>(std::trunc(value));
}

}  // namespace

bool json_get_string(const rapidjson::Value& value, std::string& out)
{
    if (!value.IsString())
        return false;
    // Passing the length keeps text after an embedded null character.
    out.assign(value.GetString(), value.GetStringLength());
    return true;
}

bool json_get_int_member(const rapidjson::Value& object, const char* name, int32_t& out)
{
    const rapidjson::Value* member = find_member(object, name);
    if (member == nullptr || !member->IsNumber())
        return false;
    // 3000000000 is a number but not an int, so it takes the double path and becomes 2147483647.
    out = member->IsInt() ? member->GetInt() : clamp_to_int32(member->GetDouble());
    return true;
}

bool json_get_string_member(const rapidjson::Value& object, const char* name, std::string& out)
{
    const rapidjson::Value* member = find_member(object, name);
    return member != nullptr && json_get_string(*member, out);
}
