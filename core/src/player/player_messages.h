#pragma once
// The thread messages of the Player's pool. Any thread may post them; they are handled and
// destroyed on the player thread. Members are values (texts and protocol messages are copies),
// so a message owns everything it carries.

#include <cstdint>
#include <string>
#include <utility>

#include "logger/logger.h"
#include "player/player_error.h"
#include "player/player_message_id.h"
#include "thread_messaging/thread_message.h"

// The handler of a message id expects one class; a message of another class posted under that
// id is dropped rather than misread.
template <typename T>
const T* message_as(const ThreadMessageBase& message)
{
    const T* typed = dynamic_cast<const T*>(&message);
    if (!typed)
        KR_LOG(KR_LOG_ERROR, "Thread message %d of an unexpected class dropped", message.type());
    return typed;
}

// A message that is its id alone.
class SimpleMessage : public ThreadMessage<SimpleMessage> {
public:
    explicit SimpleMessage(PlayerMessageId id) : ThreadMessage(id) {}
};

// The id and one value: a text, a bool, a float or a GUILanguage.
template <typename Value>
class ArgsMessageBase : public ThreadMessage<ArgsMessageBase<Value>> {
public:
    ArgsMessageBase(PlayerMessageId id, Value value)
        : ThreadMessage<ArgsMessageBase<Value>>(id), value_(std::move(value))
    {
    }
    const Value& value() const { return value_; }

private:
    Value value_;
};

// The id and two values (PLAYERMSG_NOTIFY: a text and a NotifyIconType).
template <typename First, typename Second>
class TwoArgsMessageBase : public ThreadMessage<TwoArgsMessageBase<First, Second>> {
public:
    TwoArgsMessageBase(PlayerMessageId id, First first, Second second)
        : ThreadMessage<TwoArgsMessageBase<First, Second>>(id), first_(std::move(first)), second_(std::move(second))
    {
    }
    const First& first() const { return first_; }
    const Second& second() const { return second_; }

private:
    First first_;
    Second second_;
};

// The id and a copy of one received protocol message (mc::DirectionPlay, sc::Play, ...).
template <typename ProtocolMessage>
class ServerMessageBase : public ThreadMessage<ServerMessageBase<ProtocolMessage>> {
public:
    ServerMessageBase(PlayerMessageId id, const ProtocolMessage& message)
        : ThreadMessage<ServerMessageBase<ProtocolMessage>>(id), message_(message)
    {
    }
    const ProtocolMessage& message() const { return message_; }

private:
    ProtocolMessage message_;
};

// A failure reported by another thread (PLAYERMSG_ERROR). Critical ends the session through
// the finalization state, otherwise the error screen is shown.
class ErrorMessage : public ThreadMessage<ErrorMessage> {
public:
    ErrorMessage(std::string text, PlayerError code, bool critical)
        : ErrorMessage(std::string(), std::move(text), code, critical)
    {
    }
    // Used by worker threads that post a caught failure with its title.
    ErrorMessage(std::string title, std::string text, PlayerError code, bool critical)
        : ThreadMessage(PLAYERMSG_ERROR), title_(std::move(title)), text_(std::move(text)), code_(code),
          critical_(critical)
    {
    }

    const std::string& title() const { return title_; }
    const std::string& text() const { return text_; }
    PlayerError code() const { return code_; }
    bool critical() const { return critical_; }

private:
    std::string title_;
    std::string text_;
    PlayerError code_;
    bool critical_;
};

// Loader progress (PLAYERMSG_SET_PROGRESS): a GUI text index and a percentage.
class SetProgressMessage : public ThreadMessage<SetProgressMessage> {
public:
    SetProgressMessage(int32_t text_index, int32_t percent)
        : ThreadMessage(PLAYERMSG_SET_PROGRESS), text_index_(text_index), percent_(percent)
    {
    }
    int32_t textIndex() const { return text_index_; }
    int32_t percent() const { return percent_; }

private:
    int32_t text_index_;
    int32_t percent_;
};

// The input devices the launch requires are now present (PLAYERMSG_CANSTART).
class CanStartMessage : public ThreadMessage<CanStartMessage> {
public:
    CanStartMessage() : ThreadMessage(PLAYERMSG_CANSTART) {}
};

// The manager's queue notice (PLAYERMSG_IN_SERVER_QUEUE): the client waits for a free server.
class InServerQueueMessage : public ThreadMessage<InServerQueueMessage> {
public:
    InServerQueueMessage(std::string header, std::string message, int64_t current_time)
        : ThreadMessage(PLAYERMSG_IN_SERVER_QUEUE), header_(std::move(header)), message_(std::move(message)),
          current_time_(current_time)
    {
    }
    const std::string& header() const { return header_; }
    const std::string& message() const { return message_; }
    int64_t currentTime() const { return current_time_; }

private:
    std::string header_;
    std::string message_;
    int64_t current_time_;
};

// The manager's notice that the game server is being prepared (PLAYERMSG_SERVER_LOADING).
class ServerLoadingMessage : public ThreadMessage<ServerLoadingMessage> {
public:
    ServerLoadingMessage(std::string header, std::string message)
        : ThreadMessage(PLAYERMSG_SERVER_LOADING), header_(std::move(header)), message_(std::move(message))
    {
    }
    const std::string& header() const { return header_; }
    const std::string& message() const { return message_; }

private:
    std::string header_;
    std::string message_;
};

// The manager's notice that the user's profiles are being loaded (PLAYERMSG_LOADING_PROFILES),
// with the loader progress it gives.
class LoadingProfilesMessage : public ThreadMessage<LoadingProfilesMessage> {
public:
    LoadingProfilesMessage(std::string header, std::string message, int32_t progress)
        : ThreadMessage(PLAYERMSG_LOADING_PROFILES), header_(std::move(header)), message_(std::move(message)),
          progress_(progress)
    {
    }
    const std::string& header() const { return header_; }
    const std::string& message() const { return message_; }
    int32_t progress() const { return progress_; }

private:
    std::string header_;
    std::string message_;
    int32_t progress_;
};

// The game controller ended the trial (PLAYERMSG_TRIAL_GAME_EXIT): the text the notice adds.
class TrialGameExitMessage : public ThreadMessage<TrialGameExitMessage> {
public:
    explicit TrialGameExitMessage(std::string text) : ThreadMessage(PLAYERMSG_TRIAL_GAME_EXIT), text_(std::move(text))
    {
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The service could not extend the subscription (PLAYERMSG_EXTEND_SUBSCRIPTION_ERROR).
class GameTimeSubscriptionErrorMessage : public ThreadMessage<GameTimeSubscriptionErrorMessage> {
public:
    GameTimeSubscriptionErrorMessage(std::string header, std::string message)
        : ThreadMessage(PLAYERMSG_EXTEND_SUBSCRIPTION_ERROR), header_(std::move(header)), message_(std::move(message))
    {
    }
    const std::string& header() const { return header_; }
    const std::string& message() const { return message_; }

private:
    std::string header_;
    std::string message_;
};
