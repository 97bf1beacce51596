#pragma once
// Failures of the media sockets and the speed-test transporter, thrown to their callers.
// (A connection of the connection manager never throws: its failures are events.)

#include <string>

#include "common/abstract_exception.h"

class TransportException : public AbstractException {
public:
    explicit TransportException(std::string message) : AbstractException(std::move(message)) {}
    explicit TransportException(const char* message) : AbstractException(message) {}
};

// The operating system refused a connect attempt for lack of rights.
class AccessDeniedException : public TransportException {
public:
    AccessDeniedException() : TransportException("Access denied") {}
};
