/*
 * Keeps the client's input record and device record and runs the life cycle around them. start()
 * calls the derived class's initialize(); from then on getInputState() applies a pending capture
 * switch, captures, copies the record out and resets it for the next step. While the listener is
 * not started, both getters leave the destination untouched.
 */
#include "client/input/listening/abstract_input_listener.h"

#include <cstring>
#include <exception>

#include "logger/logger.h"

namespace {

constexpr uint32_t kLockKeyCarrier = 0;  // the key index whose transitions carry the lock bits

}  // namespace

AbstractInputListener::AbstractInputListener()
{
    std::memset(&input_state_, 0, sizeof input_state_);
    std::memset(&input_devices_, 0, sizeof input_devices_);
}

AbstractInputListener::~AbstractInputListener()
{
    if (!started_)
        return;
    // The derived part is already destroyed here, so stop() must stay free of calls to shutdown()
    // and the other pure virtuals.
    KR_LOG(KR_LOG_ERROR, "Listener was not stopped! Please call stop it manually before delete!");
    try {
        stop();
    } catch (const std::exception& error) {
        KR_LOG(KR_LOG_ERROR, "std::exception thrown: %s", error.what());
    } catch (...) {
        KR_LOG(KR_LOG_ERROR, "unknown exception thrown");
    }
}

void AbstractInputListener::start()
{
    if (started_) {
        KR_LOG(KR_LOG_ERROR, "Already started");
        return;
    }
    initialize();
    started_ = true;
    KR_LOG(KR_LOG_INFO, "Input listener start successful");
}

void AbstractInputListener::stop()
{
    if (!started_) {
        KR_LOG(KR_LOG_ERROR, "Not started");
        return;
    }
    started_ = false;
    KR_LOG(KR_LOG_INFO, "Input listener stop successful");
}

void AbstractInputListener::setCaptureEnabled(bool enabled)
{
    // A key held while capture goes off would have its release ignored and stay down in the
    // record, hence the release of all keys.
    capture_requested_ = enabled;
    releaseAllKeys();
}

void AbstractInputListener::resendLockKeys()
{
    const uint8_t locks = getLockKeys();
    kr_input_key_press(&input_state_, kLockKeyCarrier, locks);
    kr_input_key_release(&input_state_, kLockKeyCarrier, locks);
}

void AbstractInputListener::getInputState(kr_input_state* destination)
{
    if (!started_)
        return;
    if (capture_requested_ != capturing_) {
        // Switching on: read once while the handlers still ignore events, so what happened while
        // capture was off is dropped instead of reaching the game.
        if (capture_requested_)
            capture();
        // Changes only after the drain has returned: if that capture throws, capturing_ stays
        // false and the next call drains again.
        capturing_ = capture_requested_;
    }
    if (capturing_)
        capture();
    input_state_.lock_keys = getLockKeys();
    std::memcpy(destination, &input_state_, sizeof input_state_);
    if (capturing_)
        kr_input_reset(&input_state_);
}

void AbstractInputListener::getInputDevices(kr_input_devices* destination) const
{
    if (started_)
        std::memcpy(destination, &input_devices_, sizeof input_devices_);
}

void AbstractInputListener::releaseAllKeys()
{
    std::memset(input_state_.key_states, 0, sizeof input_state_.key_states);
}
