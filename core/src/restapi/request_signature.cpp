/*
 * Hashes the whole text in one call on a local Md5 object.
 */
#include "restapi/request_signature.h"

#include "common/md5.h"

std::string request_signature_digest(const std::string& text)
{
    Md5 md5;
    return md5.digest(text.data(), text.size());
}
