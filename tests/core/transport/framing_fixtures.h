#pragma once
// Shared pieces of the framing, cipher and speed-test tests: test RSA keys made with the
// openssl command line, openssl and Python reference runs, and the Python echo peer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

using Bytes = std::vector<uint8_t>;

// A 32-bit little-endian word as the frames carry it.
Bytes word(uint32_t value);

std::string to_hex(const uint8_t* bytes, size_t n);
inline std::string to_hex(const Bytes& bytes) { return to_hex(bytes.data(), bytes.size()); }
Bytes from_hex(const std::string& hex);

// The path of a file in the folder.
inline std::string in_folder(const TempFolder& folder, const std::string& name) { return folder.path() + "/" + name; }

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

// A fresh 1024-bit key pair from "openssl genpkey"; the private key stays in the folder.
struct TestRsaKey {
    std::unique_ptr<TempFolder> folder;
    std::string private_key_path;
    std::string modulus_base64;  // 172 characters, as the settings hold it
};
// Empty paths when openssl failed (the caller asserts).
TestRsaKey generate_test_rsa_key();
// The test process's key pair, made on first use (an empty modulus when openssl failed).
const TestRsaKey& shared_test_rsa_key();

// "openssl pkeyutl -decrypt" of one RSA block; nullopt when openssl refuses it.
std::optional<Bytes> openssl_rsa_decrypt(const TestRsaKey& key, const uint8_t* block, size_t n);

// The Python peer library's key stream for the key: length bytes from position.
std::optional<Bytes> python_key_stream(const uint8_t* key, size_t key_length, unsigned position, unsigned length);

// framing_echo_peer.py in the given mode ("plain", "encrypted", "input"), listening on loopback.
class PythonEchoPeer {
public:
    PythonEchoPeer(const std::string& mode, const std::string& private_key_path = "");
    // 0 when the peer did not report its port.
    uint16_t port() const { return port_; }
    // The peer's exit status once it ended (0: clean run).
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(15)) { return process_.wait(timeout); }

private:
    ChildProcess process_;
    uint16_t port_ = 0;
};
