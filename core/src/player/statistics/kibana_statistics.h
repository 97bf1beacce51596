#pragma once
// The upload of the session statistics: the step thread queues whole records into a ring of
// four; the "Kibana statistics" thread posts them one by one to the statistics collector
// whose address its owner hands it (the statistics address of the Player's settings) through a
// ClientAPI of its own.

#include <cstdint>
#include <string>

#include "common/ring_buffer.h"
#include "common/thread.h"
#include "restapi/kibana_statistics_record.h"

class kibana_statistics final : public Thread {
public:
    // One byte of the ring stays free, so it holds four records.
    static constexpr uint32_t kRingSize = 920;
    static constexpr uint32_t kPauseMs = 500;
    static constexpr const char* kThreadName = "Kibana statistics";

    kibana_statistics();
    ~kibana_statistics();

    // Step thread (the only producer): false, and the record dropped, when the ring is full.
    bool queue(const kibana_statistics_record& record);

    // Owner's thread: stops a running upload thread, then starts a new one, which discards the
    // records queued while no upload ran and posts to the collector at this address.
    void start_kibana_thread(const std::string& collector_address);
    // Owner's thread: clears the running flag and joins the thread; an upload in flight is cut
    // short, so this returns within tens of milliseconds whatever the collector does.
    void stop_kibana_thread();

    // Any thread: the records waiting for upload.
    uint32_t queued_records() const;

private:
    void execute() override;
    void pause();

    ring_buffer_ptr ring_;
    std::string collector_address_;  // written by the owner only while no upload thread runs
};
