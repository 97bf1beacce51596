#pragma once
// The base of the client's exceptions: a standard exception that carries its description.

#include <exception>
#include <string>

class AbstractException : public std::exception {
public:
    explicit AbstractException(std::string message) : message_(std::move(message)) {}
    explicit AbstractException(const char* message) : message_(message ? message : "") {}

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
