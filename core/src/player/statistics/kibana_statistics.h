#pragma once
// The upload of the session statistics: the step thread queues whole records into a ring of
// four; the "Kibana statistics" thread posts them one by one to the statistics collector
// (the KR_ENV_SERVICE_STATISTICS_URL setting) through a ClientAPI of its own.

#include <cstdint>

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
    // records queued while no upload ran.
    void start_kibana_thread();
    // Owner's thread: clears the running flag and joins the thread.
    void stop_kibana_thread();

    // Any thread: the records waiting for upload.
    uint32_t queued_records() const;

private:
    void execute() override;
    void pause();

    ring_buffer_ptr ring_;
};
