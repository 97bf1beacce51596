#pragma once
// The one failure an update run reports to the program shell; its text is shown to the user.

#include <exception>
#include <string>

class UpdateException : public std::exception {
public:
    explicit UpdateException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
