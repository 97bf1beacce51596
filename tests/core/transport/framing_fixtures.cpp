/*
 * Produces keys and reference results for the transport tests by running openssl and Python as
 * child processes. Data passes to and from them as files in the key's temporary folder or as hex
 * text on their command line and output. A failed command does not assert here: it shows as empty
 * key fields, nullopt or port 0, which the calling test has to check before using the result.
 */
#include "framing_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "common/byte_cursor.h"
#include "common/hex.h"

namespace {

std::vector<std::string> python_environment()
{
    return {std::string("PYTHONPATH=") + KR_TEST_PEERS_DIR + ":" + KR_TEST_PROTOCOL_PYTHON_DIR};
}

}  // namespace

// The lowest byte comes first: 0x01020304 becomes 04 03 02 01.
Bytes word(uint32_t value)
{
    Bytes out(4);
    ByteWriter writer(out.data(), out.size());
    writer.u32le(value);
    return out;
}

std::string to_hex(const uint8_t* bytes, size_t n)
{
    return hex_encode(bytes, n);
}

Bytes from_hex(const std::string& hex)
{
    Bytes bytes;
    // Takes two digits at a time and drops an odd last one: "0aff1" gives 0a ff. A pair that does
    // not start with a hex digit makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const TestRsaKey& shared_test_rsa_key()
{
    // Initialised once, even with several threads calling, and kept until the process ends, so the
    // folder with the private key outlives the tests. A failed generation is kept too and not
    // tried again.
    static const TestRsaKey key = generate_test_rsa_key();
    return key;
}

// The path and modulus are filled in only after both openssl runs succeeded, so an early return
// leaves them empty although the folder exists.
TestRsaKey generate_test_rsa_key()
{
    TestRsaKey key;
    key.folder = std::make_unique<TempFolder>();
    const std::string path = in_folder(*key.folder, "peer.pem");
    if (run_command({"/usr/bin/openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", path})
            .exit_status != 0) {
        return key;
    }
    const CommandResult modulus = run_command({"/usr/bin/openssl", "rsa", "-in", path, "-noout", "-modulus"});
    const std::string prefix = "Modulus=";
    if (modulus.exit_status != 0 || modulus.output.compare(0, prefix.size(), prefix) != 0) {
        return key;
    }
    // Keeps the hex digits between the prefix and the end of the line.
    const Bytes n = from_hex(modulus.output.substr(prefix.size(), modulus.output.find('\n') - prefix.size()));
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. A 1024-bit modulus has 128 bytes: 4 * 43 = 172, so 173 are reserved
    // and the resize below cuts the NUL off.
    std::string base64(4 * ((n.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), n.data(), static_cast<int>(n.size()));
    base64.resize(static_cast<size_t>(length));
    key.private_key_path = path;
    key.modulus_base64 = base64;
    return key;
}

std::optional<Bytes> openssl_rsa_decrypt(const TestRsaKey& key, const uint8_t* block, size_t n)
{
    // The file names are fixed within the key's folder, so two decryptions with the same key must
    // not run at the same time.
    const std::string in = in_folder(*key.folder, "block.bin");
    const std::string out = in_folder(*key.folder, "plain.bin");
    write_file(in, Bytes(block, block + n));
    // Removes the plaintext of an earlier call, so that it cannot be read back as the result of
    // this one.
    std::filesystem::remove(out);
    if (run_command({"/usr/bin/openssl", "pkeyutl", "-decrypt", "-inkey", key.private_key_path, "-pkeyopt",
                     "rsa_padding_mode:pkcs1", "-in", in, "-out", out})
            .exit_status != 0) {
        return std::nullopt;
    }
    return read_file(out);
}

std::optional<Bytes> python_key_stream(const uint8_t* key, size_t key_length, unsigned position, unsigned length)
{
    const CommandResult result = run_command({KR_TEST_PYTHON, "-m", "krpeer.keystream", to_hex(key, key_length),
                                              std::to_string(position), std::to_string(length)},
                                             std::chrono::seconds(60), python_environment());
    if (result.exit_status != 0) {
        return std::nullopt;
    }
    // The key stream is the first output line, in hex.
    return from_hex(result.output.substr(0, result.output.find('\n')));
}

PythonEchoPeer::PythonEchoPeer(const std::string& mode, const std::string& private_key_path)
    : process_(
          [&] {
              // The arguments are assembled in a lambda called on the spot because process_ must
              // be constructed before the constructor body runs.
              std::vector<std::string> argv = {KR_TEST_PYTHON, std::string(KR_TEST_PEERS_DIR) + "/framing_echo_peer.py",
                                               "--mode", mode, "--timeout", "10"};
              if (!private_key_path.empty()) {
                  argv.insert(argv.end(), {"--private-key", private_key_path});
              }
              return argv;
          }(),
          python_environment())
{
    // Waits for the peer's first line, so port() is settled once construction ends: "PORT 40123"
    // gives 40123, while silence or another line leaves 0.
    const auto line = process_.read_line(std::chrono::seconds(15));
    if (line && line->rfind("PORT ", 0) == 0) {
        port_ = static_cast<uint16_t>(std::stoi(line->substr(5)));
    }
}
