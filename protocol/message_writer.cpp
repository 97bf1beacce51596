/*
 * Both functions measure the message first and serialize it second, because the serializer reuses
 * the sizes that ByteSizeLong has just cached inside the message.
 */
#include "protocol/message_writer.h"

#include <climits>

#include <google/protobuf/message_lite.h>

namespace {

// The cached size that SerializeWithCachedSizesToArray relies on is an int.
constexpr std::size_t kLargestBody = INT_MAX;

}  // namespace

std::optional<std::size_t> write_message_body(const google::protobuf::MessageLite& message,
                                              std::uint8_t* destination, std::size_t capacity)
{
    const std::size_t size = message.ByteSizeLong();
    // Tested before the first byte is written: the serializer is given no capacity and checks
    // none.
    if (size > capacity || size > kLargestBody) {
        return std::nullopt;
    }
    if (size == 0) {
        return 0;
    }
    const std::uint8_t* end = message.SerializeWithCachedSizesToArray(destination);
    return static_cast<std::size_t>(end - destination);
}

bool append_message_body(const google::protobuf::MessageLite& message, std::vector<std::uint8_t>& out)
{
    const std::size_t size = message.ByteSizeLong();
    if (size > kLargestBody) {
        return false;
    }
    const std::size_t start = out.size();
    // Earlier content keeps its place; the new body begins at the old size, start.
    out.resize(start + size);
    if (size != 0) {
        message.SerializeWithCachedSizesToArray(out.data() + start);
    }
    return true;
}
