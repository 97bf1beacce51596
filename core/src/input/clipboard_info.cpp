/*
 * Gives each outgoing text the next id, and decides whether to send by comparing that id with the
 * last confirmed one and with the last one the timer recorded.
 */
#include "input/clipboard_info.h"

#include "logger/logger.h"

clipboard_info::clipboard_info(resend_timer timer) : timer_(std::move(timer)) {}

void clipboard_info::set_data(const std::string& text)
{
    ++current_id_;
    outgoing_.set_id(current_id_);
    if (text.size() > kMaxOutgoingBytes) {
        KR_LOG(KR_LOG_WARNING, "IS: clipboard text of %zu bytes cut to %zu", text.size(), kMaxOutgoingBytes);
        outgoing_.set_content(utf8_prefix(text, kMaxOutgoingBytes));
    } else {
        outgoing_.set_content(text);
    }
    KR_LOG(KR_LOG_DEBUG, "new id %u", current_id_);
}

void clipboard_info::set_last_confirmed_id(uint32_t id)
{
    if (id != last_confirmed_id_)
        KR_LOG(KR_LOG_DEBUG, "is new val %u", id);
    last_confirmed_id_ = id;
}

bool clipboard_info::isResendDue() const
{
    if (current_id_ <= last_confirmed_id_)
        return false;
    // With current id 3 and confirmed id 2, a timer still at 2 means text 3 was not sent yet, so
    // it is due at once. After recordSend the timer holds 3 and the deadline decides.
    if (current_id_ != timer_.lastId())
        return true;
    return timer_.deadlinePassed();
}

std::string utf8_prefix(const std::string& text, size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    // text[end] is the first byte left out. For the bytes 61 C3 A9 and a limit of 2, end moves
    // from A9 back to C3, and only 61 is kept.
    size_t end = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}
