#pragma once
// The opening of an encrypted link: the link's AES key and IV, each sent as one key frame
// under the built-in RSA public key of the peer kind. The moduli are settings supplied by the
// build, with a run-time override in "settings.ini"; they are never logged.

#include <memory>
#include <string>
#include <vector>

#include "transport/data_message.h"

class AESCryptoAdapter;
namespace jx::crypto::aes {
class CryptoKeyAES;
}

enum class RsaPeerKind {
    kManager,      // the manager link
    kGameServer,   // the game-server link and the speed-test link
    kInputStream,  // the TCP input link
};

// The Base64 modulus of the peer kind from the settings. Throws
// jx::crypto::exceptions::CryptoException naming the link when the setting is empty, so that a
// build without its keys fails clearly when the link opens. Any thread.
std::string built_in_rsa_modulus(RsaPeerKind kind);

// The two key frames of a session key, key first: [R][the RSA block of the 32 key bytes], then
// the same for the 16 IV bytes. Builds the RSA key anew for this exchange; throws
// jx::crypto::exceptions::CryptoException for a modulus OpenSSL refuses. Any thread that owns
// the key.
std::vector<std::shared_ptr<DataMessage>> prepare_key_frames(const jx::crypto::aes::CryptoKeyAES& session_key,
                                                             const std::string& modulus_base64);

// The opening of a control or input link: logs "C=><link name>" at info level, then prepares
// the link's key frames as above, ready for ConnectionManager::Send. The owner's thread of the
// link.
std::vector<std::shared_ptr<DataMessage>> begin_key_exchange(const std::string& link_name, const AESCryptoAdapter& session,
                                                             const std::string& modulus_base64);
