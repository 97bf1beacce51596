#pragma once
// Counts the completion handlers a connection has handed to the io context, so that its
// destructor can wait until none of them can still touch it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class PendingCompletions {
    struct Count {
        std::mutex mutex;
        std::condition_variable none_left;
        int value = 0;
    };

public:
    // Held by a completion handler (copies count too); released when the handler is destroyed,
    // that is after it ran or when its io context discarded it. The count block is shared, so
    // a handler discarded after its connection is gone still releases safely.
    class Token {
    public:
        explicit Token(std::shared_ptr<Count> count) : count_(std::move(count)) { add(1); }
        Token(const Token& other) : count_(other.count_) { add(1); }
        Token(Token&& other) noexcept : count_(std::move(other.count_)) {}
        Token& operator=(const Token&) = delete;
        Token& operator=(Token&&) = delete;
        ~Token() { add(-1); }

    private:
        void add(int delta)
        {
            if (!count_)
                return;
            std::lock_guard<std::mutex> lock(count_->mutex);
            count_->value += delta;
            // Notified under the lock: the waiter cannot return and free anything before.
            if (count_->value == 0)
                count_->none_left.notify_all();
        }

        std::shared_ptr<Count> count_;
    };

    Token token() const { return Token(count_); }

    // Wraps a completion handler so that it holds a token while it exists.
    template <typename Function>
    auto track(Function function) const
    {
        return [token = token(), function = std::move(function)](auto&&... arguments) mutable {
            function(std::forward<decltype(arguments)>(arguments)...);
        };
    }

    // Returns once no token is alive, or once abandoned() says the handlers will never run
    // (their io context was stopped).
    void waitUntilNone(const std::function<bool()>& abandoned) const
    {
        std::unique_lock<std::mutex> lock(count_->mutex);
        while (!count_->none_left.wait_for(lock, std::chrono::milliseconds(10),
                                           [&] { return count_->value == 0; })) {
            if (abandoned())
                return;
        }
    }

private:
    std::shared_ptr<Count> count_ = std::make_shared<Count>();
};
