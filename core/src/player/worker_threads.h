#pragma once
// Joins worker threads of the Player's parts (zone pings, bandwidth tests, the initialization
// worker), each that can still be joined, without a time limit. A failed join is logged and not passed on: this runs
// in destructors. Call it on the thread that owns the threads, after asking them to end.

#include <exception>
#include <thread>
#include <vector>

#include "logger/logger.h"

inline void join_worker_thread(std::thread& thread)
{
    try {
        if (thread.joinable())
            thread.join();
    } catch (const std::exception& error) {
        KR_LOG(KR_LOG_WARNING, "Failed to join thread: %s", error.what());
    } catch (...) {
        KR_LOG(KR_LOG_WARNING, "Failed to join thread");
    }
}

inline void join_worker_threads(std::vector<std::thread>& threads)
{
    for (std::thread& thread : threads)
        join_worker_thread(thread);
}
