#pragma once
// Stand-in for the recording fake platform context of the resources branch (same class name and
// the subset of its interface these tests use). Only kr_context_check_device is defined: the
// Player reaches the platform through it alone; everything else goes through its GUI.

#include <atomic>
#include <cstddef>

#include "kr_context.h"

enum class FakeCall { check_device };

class FakeContext {
public:
    FakeContext();
    ~FakeContext();
    FakeContext(const FakeContext&) = delete;
    FakeContext& operator=(const FakeContext&) = delete;

    kr_context* context() { return &record_; }
    void set_reset_pending(bool pending) { reset_pending_ = pending; }
    size_t count(FakeCall) const { return checks_; }

    static FakeContext* find(const kr_context* context);
    int check_device()
    {
        ++checks_;
        return reset_pending_ ? KR_CONTEXT_RESET_PENDING : KR_CONTEXT_OK;
    }

private:
    kr_context record_{};
    std::atomic<bool> reset_pending_{false};
    std::atomic<size_t> checks_{0};
};
