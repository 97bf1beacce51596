#pragma once
// An input connection as the input service uses it: from several threads in turn (the Connect
// thread runs the initialisation, the "Input receive" thread polls the working link, the
// player or reconnect thread closes it), never from two at once. handOver() marks such a
// change, so that the link's owner-thread check binds to the next thread.

#include <utility>

template <typename Connection>
class InputLink final : public Connection {
public:
    template <typename... Args>
    explicit InputLink(Args&&... args) : Connection(std::forward<Args>(args)...)
    {
    }

    void handOver() { this->detachOwnerThread(); }
};
