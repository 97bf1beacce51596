#pragma once
// When the input link sends an unconfirmed thing again (the newest input packet, the newest
// clipboard text): after the base interval, then doubling per repeat of the same id, never
// longer than 40 ms. A new id starts over at the base interval.
//
// Threading: the owner's thread (the player thread).

#include <cstdint>
#include <functional>

class resend_timer {
public:
    using Clock = std::function<int64_t()>;  // monotonic nanoseconds
    static constexpr uint64_t kCapMs = 40;
    static constexpr uint64_t kDefaultBaseMs = 20;

    // The base from KR_INPUTS_RESEND_INTERVAL, 0 read as 20 ms.
    static uint64_t configured_base_ms();

    // Armed once at construction.
    explicit resend_timer(uint64_t base_ms = configured_base_ms(), Clock clock = {});

    // The id was sent last and its resend time has not come.
    bool isWaiting(uint32_t id) const { return id == last_id_ && now() < deadline_; }
    bool deadlinePassed() const { return now() >= deadline_; }
    uint32_t lastId() const { return last_id_; }
    // A send of the id: the same id again doubles the period, a new one starts at the base.
    void recordSend(uint32_t id);

private:
    void arm();
    int64_t now() const;

    uint32_t last_id_ = 0xFFFFFFFF;  // no real id matches it
    uint32_t repeats_ = 0;
    uint64_t base_ms_;
    Clock clock_;
    int64_t deadline_ = 0;
};
