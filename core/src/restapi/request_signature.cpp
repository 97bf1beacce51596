#include "restapi/request_signature.h"

#include <openssl/evp.h>

#include <cstdio>

// Stand-in until the common library's own MD5 (Md5::digest) is merged here; callers see only
// this function, so the swap touches this file alone.
std::string request_signature_digest(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return std::string();
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}
