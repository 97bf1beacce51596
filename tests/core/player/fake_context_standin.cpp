/*
 * Keeps the address of the live FakeContext in one global, set by the constructor and cleared by
 * the destructor, so the free kr_context_check_device can map a raw context back to its fake.
 */
#include "fake_context_standin.h"

#include <gtest/gtest.h>

namespace {
FakeContext* g_context = nullptr;
}

FakeContext::FakeContext() { g_context = this; }
FakeContext::~FakeContext() { g_context = nullptr; }

FakeContext* FakeContext::find(const kr_context* context)
{
    return g_context && g_context->context() == context ? g_context : nullptr;
}

int kr_context_check_device(kr_context* context)
{
    FakeContext* fake = FakeContext::find(context);
    if (!fake) {
        ADD_FAILURE() << "kr_context_check_device with an unknown context";
        return KR_CONTEXT_FAILED;
    }
    return fake->check_device();
}
