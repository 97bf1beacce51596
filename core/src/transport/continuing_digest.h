#pragma once
// SHA-256 and MD5 contexts that can be finalised repeatedly. Finalising pads and compresses
// as usual but then leaves the chaining value at the digest just produced and keeps the count
// of message bytes fed so far, so that later updates continue from there. This is how the
// service's peers expand their key stream (a 1.0-era hash context finalised without being
// re-initialised), and no EVP interface exposes it, so the compression functions are our own.
// The block framing and padding, and the MD5 rounds, are the ones of the Md5 helper
// (common/block_digest.h).
// Plain values: one thread at a time per object.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_digest.h"

namespace jx::crypto {

struct Sha256Rounds {
    static constexpr std::size_t kDigestSize = 32;
    static constexpr bool kBigEndian = true;
    using State = std::array<uint32_t, 8>;
    static State initial_state();
    static void compress(State& state, const uint8_t* block);
};

template <typename Rounds>
using ContinuingDigest = kr_digest::BlockDigest<Rounds>;
using ContinuingSha256 = ContinuingDigest<Sha256Rounds>;
using ContinuingMd5 = ContinuingDigest<kr_digest::Md5Rounds>;

}  // namespace jx::crypto
