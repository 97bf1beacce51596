#pragma once
// The cipher seen by the preparers and the collector of a link.

#include <cstdint>

class DataMessage;

class AbstractAdapter {
public:
    virtual ~AbstractAdapter() = default;

    // Replaces a complete received message by its decrypted payload, or leaves it empty (type
    // 0) after logging a warning when the bytes cannot be a frame of this cipher.
    virtual void Decrypt(DataMessage& message) = 0;
    // Encrypts, in place, the position bytes that start at GetData; afterwards position is the
    // ciphertext length. The buffer must have room for GetEncryptedSize(position) bytes.
    virtual void Encrypt(DataMessage& message) = 0;
    virtual int GetEncryptedSize(int n) const = 0;

protected:
    AbstractAdapter() = default;
};
