#pragma once
// The MD5 message digest (RFC 1321) with incremental input and a lower-case hexadecimal
// result. One implementation serves the client (analytics client id, partner request
// signature) and the updater (file checksums).
// Not thread-safe: an object is used by one thread at a time; callers create their own.

#include <cstddef>
#include <cstdint>

#include "common/block_digest.h"

class Md5 {
public:
    Md5() { init(); }

    // Starts a new message.
    void init() { blocks_.reset(); }
    // Adds bytes to the message; any length, any number of calls.
    void update(const void* data, size_t length) { blocks_.update(data, length); }
    // Pads, appends the bit length, stores the digest and its hexadecimal text, then clears
    // the running state (init() must be called before the next message).
    void finalize();

    // init, update and finalize in one call. The text stays valid as long as the object and
    // until its next finalize.
    const char* digest(const void* data, size_t length);

    const uint8_t* digest_bytes() const { return digest_; }
    const char* hex() const { return hex_; }

private:
    kr_digest::BlockDigest<kr_digest::Md5Rounds> blocks_;
    uint8_t digest_[16] = {};
    char hex_[33] = {};
};
