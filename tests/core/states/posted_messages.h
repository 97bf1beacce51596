#pragma once
// Takes what a worker posted into a pool, as copies the test can look at.

#include <optional>
#include <string>
#include <vector>

#include "player/player_messages.h"
#include "thread_messaging/thread_message.h"

struct PostedMessage {
    int32_t type = 0;
    std::string text;      // an ErrorMessage's text, a text message's value
    std::string title;     // an ErrorMessage's title
    int32_t code = 0;      // an ErrorMessage's code; a progress message's percent
    float value = 0.0f;    // a float message's value
    bool critical = false;
};

inline std::vector<PostedMessage> takePosted(ThreadMessagePool& pool)
{
    std::vector<PostedMessage> taken;
    for (ThreadMessageLockedIterator message(pool); message.valid(); message.next()) {
        const ThreadMessageBase* current = message.current();
        PostedMessage copy;
        copy.type = current->type();
        if (const auto* error = dynamic_cast<const ErrorMessage*>(current)) {
            copy.text = error->text();
            copy.title = error->title();
            copy.code = error->code();
            copy.critical = error->critical();
        } else if (const auto* text = dynamic_cast<const ArgsMessageBase<std::string>*>(current)) {
            copy.text = text->value();
        } else if (const auto* number = dynamic_cast<const ArgsMessageBase<float>*>(current)) {
            copy.value = number->value();
        } else if (const auto* progress = dynamic_cast<const SetProgressMessage*>(current)) {
            copy.code = progress->percent();
        }
        taken.push_back(copy);
    }
    return taken;
}
