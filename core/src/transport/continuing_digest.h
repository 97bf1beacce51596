#pragma once
// SHA-256 and MD5 contexts that can be finalised repeatedly. Finalising pads and compresses
// as usual but then leaves the chaining value at the digest just produced and keeps the count
// of message bytes fed so far, so that later updates continue from there. This is how the
// service's peers expand their key stream (a 1.0-era hash context finalised without being
// re-initialised), and no EVP interface exposes it, so the compression functions are our own.
// Plain values: one thread at a time per object.

#include <array>
#include <cstddef>
#include <cstdint>

namespace jx::crypto {

struct Sha256Rounds {
    static constexpr std::size_t kDigestSize = 32;
    static constexpr bool kBigEndian = true;
    using State = std::array<uint32_t, 8>;
    static State initial_state();
    static void compress(State& state, const uint8_t* block);
};

struct Md5Rounds {
    static constexpr std::size_t kDigestSize = 16;
    static constexpr bool kBigEndian = false;
    using State = std::array<uint32_t, 4>;
    static State initial_state();
    static void compress(State& state, const uint8_t* block);
};

template <typename Rounds>
class ContinuingDigest {
public:
    static constexpr std::size_t kDigestSize = Rounds::kDigestSize;
    static constexpr std::size_t kBlockSize = 64;

    ContinuingDigest() : state_(Rounds::initial_state()) {}

    void update(const uint8_t* data, std::size_t length);
    // Writes kDigestSize bytes; the object stays usable (see the file comment).
    void finalise(uint8_t* digest);

private:
    typename Rounds::State state_;
    std::array<uint8_t, kBlockSize> pending_{};
    std::size_t pending_length_ = 0;
    uint64_t total_bytes_ = 0;
};

using ContinuingSha256 = ContinuingDigest<Sha256Rounds>;
using ContinuingMd5 = ContinuingDigest<Md5Rounds>;

extern template class ContinuingDigest<Sha256Rounds>;
extern template class ContinuingDigest<Md5Rounds>;

}  // namespace jx::crypto
