#pragma once
// Names of message type numbers for log lines. Kept apart from the generated headers so that
// files which include X11 headers (whose None macro clashes with an enumerator of the schema)
// can still print type names.

#include <cstdint>

// The MessageType enumerator's name for a type number read from the wire ("M_KEEP_ALIVE"), or
// "" for a number that names no type. Any thread, from the first call on: the descriptors are
// built once, by whichever thread asks first. The text lives as long as the program.
const char* message_type_name(std::uint32_t type);
