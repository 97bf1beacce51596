#pragma once
// The bookkeeping of the clipboard texts that travel over the input link: the numbering of
// outgoing texts, the newest one the server confirmed, and the newest incoming id taken.
// Ids count up for the life of the input service; a reconnect does not reset them.
//
// Threading: the player thread only.

#include <cstdint>
#include <string>

#include "input/resend_timer.h"
#include "network.client-server.pb.h"

class clipboard_info {
public:
    // An outgoing text is cut (at a character boundary) to this many bytes, so that its
    // message always fits one UDP datagram: 65,507 bytes hold the frame header, the two
    // message fields and the cipher's padding with room to spare. A larger text would fail on
    // every send, and each failure resets the link and sends the text again.
    static constexpr size_t kMaxOutgoingBytes = 65000;
    // An incoming text is taken only when the Player can hand it to the host whole: its
    // pool holds 2048 bytes and the host's clipboard command 2047 characters.
    static constexpr size_t kMaxIncomingBytes = 2047;

    explicit clipboard_info(resend_timer timer = resend_timer());

    // A new outgoing text under the next id.
    void set_data(const std::string& text);
    const jx::network::protocol::cs::ClipboardData& outgoing() const { return outgoing_; }
    uint32_t current_id() const { return current_id_; }

    // The server's report (SC_INPUT_REPORT's last_clipboard_id).
    void set_last_confirmed_id(uint32_t id);
    // An unconfirmed text was never sent, or its resend time has come.
    bool isResendDue() const;
    // The current text went out.
    void recordSend() { timer_.recordSend(current_id_); }

    // An incoming text's id is new: above the last one taken.
    bool isNewIncoming(uint32_t id) const { return id > last_received_id_; }
    void setLastReceivedId(uint32_t id) { last_received_id_ = id; }
    uint32_t last_received_id() const { return last_received_id_; }

private:
    uint32_t last_confirmed_id_ = 0;
    uint32_t current_id_ = 0;
    uint32_t last_received_id_ = 0;
    jx::network::protocol::cs::ClipboardData outgoing_;
    resend_timer timer_;
};

// The longest prefix of text of at most max_bytes that does not end inside a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, size_t max_bytes);
