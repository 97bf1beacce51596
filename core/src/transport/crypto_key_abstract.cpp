#include "transport/crypto_key_abstract.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "transport/continuing_digest.h"
#include "transport/crypto_exception.h"

namespace jx::crypto {

namespace {

constexpr unsigned kSha256DigestSize = 32;

// The pass shared by both digests: block k feeds source[k*step .. k*step+step-1] and writes
// the digest at k*digest_size, the last block cut to what is left of output. Blocks stop
// where a whole step of source bytes is no longer available, so a source whose length is
// not a multiple of step is never read past its end.
template <typename Digest>
void expand(const uint8_t* source, int source_length, uint8_t* output, unsigned output_length, uint16_t step)
{
    if (step == 0) {
        throw exceptions::CryptoException("Key stream step must not be 0");
    }
    if (source_length <= 0 || output_length == 0) {
        return;
    }
    constexpr unsigned kDigest = Digest::kDigestSize;
    const uint64_t count = std::min<uint64_t>(output_length, uint64_t(source_length) * kDigest / step);
    const uint64_t whole_slices = uint64_t(source_length) / step;
    Digest digest;
    uint8_t block[kDigest];
    for (uint64_t k = 0; kDigest * k < count && k < whole_slices; ++k) {
        digest.update(source + k * step, step);
        digest.finalise(block);
        const uint64_t at = kDigest * k;
        std::memcpy(output + at, block, std::min<uint64_t>(kDigest, output_length - at));
    }
}

}  // namespace

void CryptoKeyAbstract::ExpandSHA256(const uint8_t* source, int source_length, uint8_t* output,
                                     unsigned output_length, uint16_t step) const
{
    expand<ContinuingSha256>(source, source_length, output, output_length, step);
}

void CryptoKeyAbstract::ExpandMD5(const uint8_t* source, int source_length, uint8_t* output,
                                  unsigned output_length, uint16_t step) const
{
    expand<ContinuingMd5>(source, source_length, output, output_length, step);
}

// Each pass multiplies the material by 32 / step; passes repeat over a work buffer until the
// next one can fill the whole output. With the session key (32 bytes, step 1, 32,768 bytes
// out) that is 32 -> 1,024 bytes, then 1,024 -> 32,768 bytes.
void CryptoKeyAbstract::DeriveKeyStream(const uint8_t* source, int source_length, uint8_t* output,
                                        unsigned output_length, uint16_t step) const
{
    if (step == 0) {
        throw exceptions::CryptoException("Key stream step must not be 0");
    }
    if (source_length <= 0 || output_length == 0) {
        return;
    }
    uint64_t input_length = static_cast<uint64_t>(source_length);
    uint64_t expanded = input_length * kSha256DigestSize / step;
    if (expanded >= output_length) {
        ExpandSHA256(source, source_length, output, output_length, step);
        return;
    }
    const uint64_t work_length = uint64_t(step) * (output_length / kSha256DigestSize);
    // Never smaller than the source, so the first copy always fits.
    std::vector<uint8_t> work(std::max<uint64_t>(work_length, input_length), 0);
    std::memcpy(work.data(), source, input_length);
    for (;;) {
        ExpandSHA256(work.data(), static_cast<int>(input_length), output, static_cast<unsigned>(expanded), step);
        if (work_length < expanded) {
            std::memcpy(work.data(), output, work_length);
            expanded = work_length;
            break;
        }
        std::memcpy(work.data(), output, expanded);
        const uint64_t next = expanded * (kSha256DigestSize / step);
        // A step above 32 shrinks the material instead of growing it: stop rather than loop.
        if (next >= output_length || next <= expanded) {
            break;
        }
        input_length = expanded;
        expanded = next;
    }
    ExpandSHA256(work.data(), static_cast<int>(expanded), output, output_length, step);
}

}  // namespace jx::crypto
