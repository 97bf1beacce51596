#pragma once
// Typed reads of RapidJSON values that leave the output untouched when the value has another
// type. Any thread, on values that no other thread changes.

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

// True and the text copied out when the value is a string.
bool json_get_string(const rapidjson::Value& value, std::string& out);

// True and the number stored when the object has a member of that name holding a number
// (the first member of the name counts). Numbers that are not 32-bit integers are cut toward
// zero and held to the 32-bit range.
bool json_get_int_member(const rapidjson::Value& object, const char* name, int32_t& out);

// True and the text copied out when the object has a member of that name holding a string.
bool json_get_string_member(const rapidjson::Value& object, const char* name, std::string& out);
