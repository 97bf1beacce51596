#pragma once
// Fixed-width byte fields. The game server expects the server name and the session token of
// cs::Auth to be exactly 16 bytes, copied from the manager's values, which may arrive shorter or
// longer than that.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kFixedFieldBytes = 16;

// Exactly kFixedFieldBytes bytes: the first ones of source, zero bytes after a shorter source.
// Never reads past the end of source. Any thread.
std::string fixed_field_bytes(std::string_view source);
