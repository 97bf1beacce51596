#pragma once
// The failure of a session-cipher or key-exchange operation.

#include <stdexcept>
#include <string>

namespace jx::crypto::exceptions {

class CryptoException : public std::runtime_error {
public:
    explicit CryptoException(const std::string& text)
        : std::runtime_error("CryptoException: " + text), text_(text)
    {
    }

    // The text without the "CryptoException: " prefix that what() carries.
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace jx::crypto::exceptions
