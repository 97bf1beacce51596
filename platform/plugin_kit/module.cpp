/*
 * Holds the process's one factory and counts what keeps the module loaded. The factory pointer and
 * its initialized flag are touched under one mutex, so concurrent first callers run the set-up
 * once. The two counters are separate atomics and need no lock.
 */
#include "plugin_kit/module.h"

#include <atomic>
#include <mutex>

namespace FB {

namespace {

class GlobalSetUp {
public:
    ~GlobalSetUp() { deinitialize(); }

    FactoryBasePtr initialized_factory()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!factory_)
            factory_ = get_factory_instance();
        if (factory_ && !initialized_) {
            // Runs with the mutex held, so the factory's set-up must not call back into this
            // class.
            factory_->global_initialize();
            initialized_ = true;
        }
        return factory_;
    }

    void deinitialize()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (initialized_)
            factory_->global_deinitialize();
        initialized_ = false;
    }

private:
    std::mutex mutex_;
    FactoryBasePtr factory_;
    bool initialized_ = false;
};

GlobalSetUp& global_set_up()
{
    static GlobalSetUp set_up;
    return set_up;
}

std::atomic<long> users{0};
std::atomic<long> server_locks{0};

}  // namespace

FactoryBasePtr Module::initialized_factory()
{
    return global_set_up().initialized_factory();
}

void Module::deinitialize()
{
    global_set_up().deinitialize();
}

void Module::add_user()
{
    users.fetch_add(1);
}

void Module::remove_user()
{
    users.fetch_sub(1);
}

void Module::lock_server()
{
    server_locks.fetch_add(1);
}

void Module::unlock_server()
{
    long locks = server_locks.load();
    // A failed exchange reloads locks, so the test for zero is repeated on the current count: of
    // two unlocks racing for one lock, one takes 1 to 0 and the other stops.
    while (locks > 0 && !server_locks.compare_exchange_weak(locks, locks - 1)) {
    }
}

bool Module::in_use()
{
    return users.load() > 0 || server_locks.load() > 0;
}

}  // namespace FB
