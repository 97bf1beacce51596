#pragma once
// The link a protocol dispatcher answers on: the one operation a dispatcher and its workers
// need of the connection that owns it. AbstractPlayerConnection implements it.
//
// Threading: any thread (the dispatchers' worker threads and the log forwarder send too).

namespace google::protobuf {
class MessageLite;
}

class ProtocolLink {
public:
    virtual ~ProtocolLink() = default;

    // Frames and sends one message (none for a type without a body). Unless quiet, the send is
    // logged; a quiet send on a link that is not open is dropped without a word.
    virtual void Send(int type, const google::protobuf::MessageLite* message, bool quiet) = 0;
};
