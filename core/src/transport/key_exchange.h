#pragma once
// The opening of an encrypted link: the link's AES key and IV, each sent as one key frame
// under the built-in RSA public key of the peer kind. The moduli are settings supplied by the
// build, with a run-time override in "settings.ini"; they are never logged.

#include <memory>
#include <string>
#include <vector>

#include "transport/data_message.h"

class AESCryptoAdapter;

enum class RsaPeerKind {
    kManager,      // the manager link
    kGameServer,   // the game-server link and the speed-test link
    kInputStream,  // the TCP input link
};

// The Base64 modulus of the peer kind from the settings. Throws
// jx::crypto::exceptions::CryptoException naming the link when the setting is empty, so that a
// build without its keys fails clearly when the link opens. Any thread.
std::string built_in_rsa_modulus(RsaPeerKind kind);

// The two key frames, key first, ready for ConnectionManager::Send. Builds the RSA key anew
// for this exchange; throws jx::crypto::exceptions::CryptoException for a modulus OpenSSL
// refuses. The owner's thread of the link.
std::vector<std::shared_ptr<DataMessage>> prepare_key_frames(const AESCryptoAdapter& session,
                                                             const std::string& modulus_base64);
