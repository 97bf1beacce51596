/*
 * Each post function goes through one template, which binds a copy of the slot's callable to its
 * argument and appends it to a single queue. Run takes from the front, so events of different
 * kinds keep the order in which they were posted. One mutex covers the slots and the queue, but
 * not the running callback.
 */
#include "transport/connection_handler.h"

#include <exception>
#include <utility>

#include "logger/logger.h"

void ConnectionHandler::setOnConnectionFunction(VoidFunction function)
{
    std::lock_guard<std::mutex> lock(mutex_);
    on_connection_ = std::move(function);
}

void ConnectionHandler::setOnErrorFunction(ErrorFunction function)
{
    std::lock_guard<std::mutex> lock(mutex_);
    on_error_ = std::move(function);
}

void ConnectionHandler::setOnLogFunction(LogFunction function)
{
    std::lock_guard<std::mutex> lock(mutex_);
    on_log_ = std::move(function);
}

void ConnectionHandler::setOnReceiveFunction(VoidFunction function)
{
    std::lock_guard<std::mutex> lock(mutex_);
    on_receive_ = std::move(function);
}

template <typename Slot, typename... Arguments>
void ConnectionHandler::post(const Slot& slot, const Arguments&... arguments)
{
    try {
        // The slot arrives as a reference to a member, so it must not be read before this lock: a
        // setter could be replacing it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!slot)
            return;
        events_.emplace_back([function = slot, arguments...] { function(arguments...); });
    } catch (const std::exception& e) {
        KR_LOG(KR_LOG_ERROR, "Exeption on post: %s", e.what());
    } catch (...) {
        KR_LOG(KR_LOG_ERROR, "Unknown exeption on post");
    }
}

void ConnectionHandler::postOnConnectionFunction() { post(on_connection_); }
void ConnectionHandler::postOnDisconnectFunction() { post(on_disconnect_); }
void ConnectionHandler::postOnSendFunction(unsigned bytes) { post(on_send_, bytes); }
void ConnectionHandler::postOnReceiveFunction() { post(on_receive_); }
void ConnectionHandler::postOnErrorFunction(const ConnectionError& error) { post(on_error_, error); }
void ConnectionHandler::postOnLogFunction(const std::string& text) { post(on_log_, text); }

void ConnectionHandler::Run()
{
    std::function<void()> event;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (events_.empty())
            return;
        // Taken off the queue before it runs, so an event whose callback throws is already
        // consumed and the next Run continues with the one behind it.
        event = std::move(events_.front());
        events_.pop_front();
    }
    // Outside the lock: the callback may post, replace slots or run the queue again.
    event();
}
