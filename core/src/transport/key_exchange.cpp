/*
 * Opens an encrypted link by turning its session key into two length-prefixed RSA frames. The
 * caller picks a modulus by peer kind, then begin_key_exchange logs the link name and passes the
 * adapter's key on to prepare_key_frames. Nothing is kept between calls, since the preparer and
 * its RSA adapter are built anew each time.
 */
#include "transport/key_exchange.h"

#include "environment_system/environment_system.h"
#include "logger/logger.h"
#include "transport/aes_crypto_adapter.h"
#include "transport/crypto_exception.h"
#include "transport/message_preparers.h"
#include "transport/rsa_crypto_adapter.h"

namespace {

constexpr const char* kRsaExponent = "AQAB";

}  // namespace

std::string built_in_rsa_modulus(RsaPeerKind kind)
{
    // The manager setting is the starting value, so kManager only breaks out, while the other two
    // kinds replace both the id and the name used in the error text.
    environment_id id = KR_ENV_SECURITY_MANAGER_RSA_MODULUS;
    const char* link = "manager";
    switch (kind) {
    case RsaPeerKind::kManager:
        break;
    case RsaPeerKind::kGameServer:
        id = KR_ENV_SECURITY_GAME_SERVER_RSA_MODULUS;
        link = "game-server";
        break;
    case RsaPeerKind::kInputStream:
        id = KR_ENV_SECURITY_INPUT_RSA_MODULUS;
        link = "input-stream";
        break;
    }
    std::string modulus = environment_system::get_string(id);
    if (modulus.empty()) {
        throw jx::crypto::exceptions::CryptoException(std::string("No RSA public key is configured for the ") + link +
                                                      " link");
    }
    return modulus;
}

std::vector<std::shared_ptr<DataMessage>> prepare_key_frames(const jx::crypto::aes::CryptoKeyAES& session_key,
                                                             const std::string& modulus_base64)
{
    DataMessagePreparer preparer;
    preparer.SetAdapter(std::make_shared<RSACryptoAdapter>(modulus_base64, kRsaExponent));
    // Both frames use the one RSA key, and a braced list is evaluated left to right, so the key is
    // encrypted before the IV.
    return {preparer.Prepare(session_key.GetKey(), session_key.GetKeyLength()),
            preparer.Prepare(session_key.GetIV(), session_key.GetIVLength())};
}

std::vector<std::shared_ptr<DataMessage>> begin_key_exchange(const std::string& link_name, const AESCryptoAdapter& session,
                                                             const std::string& modulus_base64)
{
    KR_LOG(KR_LOG_INFO, "C=>%s", link_name.c_str());
    return prepare_key_frames(session.key(), modulus_base64);
}
