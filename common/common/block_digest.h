#pragma once
// The block framing that MD5 (RFC 1321) and SHA-256 (FIPS 180-4) share: input gathered into
// 64-byte blocks for a compression function, and the closing padding (0x80, zeros, the message
// length in bits as 64 bits in the digest's byte order). Rounds supplies the rest:
//   kDigestSize, kBigEndian, State (an array of 32-bit words), initial_state(),
//   compress(State&, const uint8_t* block).
// A plain value: one thread at a time per object.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kr_digest {

template <typename Rounds>
class BlockDigest {
public:
    static constexpr size_t kBlockSize = 64;
    static constexpr size_t kDigestSize = Rounds::kDigestSize;

    BlockDigest() { reset(); }

    // Starts a new message.
    void reset()
    {
        state_ = Rounds::initial_state();
        pending_length_ = 0;
        total_bytes_ = 0;
    }

    // Zeroes the chaining value, the length and the gathered input, so that nothing of the
    // message stays behind. reset() starts the next message.
    void clear()
    {
        state_.fill(0);
        pending_.fill(0);
        pending_length_ = 0;
        total_bytes_ = 0;
    }

    // Adds bytes to the message; any length, any number of calls.
    void update(const void* data, size_t length)
    {
        const auto* input = static_cast<const uint8_t*>(data);
        total_bytes_ += length;
        while (length > 0) {
            const size_t take = std::min(length, kBlockSize - pending_length_);
            std::memcpy(pending_.data() + pending_length_, input, take);
            pending_length_ += take;
            input += take;
            length -= take;
            if (pending_length_ == kBlockSize) {
                Rounds::compress(state_, pending_.data());
                pending_length_ = 0;
            }
        }
    }

    // Pads the message fed so far and writes its kDigestSize-byte digest. The chaining value is
    // left at the digest just written and the length counts only the message's own bytes, so
    // further updates continue from there (the service's key stream is expanded that way).
    void finalise(uint8_t* digest)
    {
        constexpr size_t kLengthField = 8;
        pending_[pending_length_++] = 0x80;
        if (pending_length_ > kBlockSize - kLengthField) {
            std::fill(pending_.begin() + pending_length_, pending_.end(), 0);
            Rounds::compress(state_, pending_.data());
            pending_length_ = 0;
        }
        std::fill(pending_.begin() + pending_length_, pending_.end() - kLengthField, 0);
        const uint64_t bits = total_bytes_ * 8;
        for (size_t i = 0; i < kLengthField; ++i) {
            const size_t shift = Rounds::kBigEndian ? 8 * (kLengthField - 1 - i) : 8 * i;
            pending_[kBlockSize - kLengthField + i] = static_cast<uint8_t>(bits >> shift);
        }
        Rounds::compress(state_, pending_.data());
        pending_length_ = 0;
        for (size_t word = 0; word < state_.size(); ++word)
            for (size_t i = 0; i < 4; ++i) {
                const size_t shift = Rounds::kBigEndian ? 24 - 8 * i : 8 * i;
                digest[4 * word + i] = static_cast<uint8_t>(state_[word] >> shift);
            }
    }

private:
    typename Rounds::State state_;
    std::array<uint8_t, kBlockSize> pending_{};
    size_t pending_length_ = 0;
    uint64_t total_bytes_ = 0;
};

// The MD5 compression function (RFC 1321).
struct Md5Rounds {
    static constexpr size_t kDigestSize = 16;
    static constexpr bool kBigEndian = false;
    using State = std::array<uint32_t, 4>;
    static State initial_state() { return {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}; }
    static void compress(State& state, const uint8_t* block);
};

}  // namespace kr_digest
