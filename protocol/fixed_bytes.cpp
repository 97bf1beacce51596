/*
 * Starts from a string of zero bytes, so a short source leaves its padding behind.
 */
#include "protocol/fixed_bytes.h"

#include <algorithm>

std::string fixed_field_bytes(std::string_view source)
{
    std::string field(kFixedFieldBytes, '\0');
    source.copy(field.data(), std::min(source.size(), kFixedFieldBytes));
    return field;
}
