#include "player/statistics/kibana_statistics.h"

#include <exception>
#include <memory>

#include "logger/logger.h"
#include "restapi/client_api.h"
#include "thread_monitor/thread_monitor_service.h"

namespace {
constexpr uint32_t kRecordSize = sizeof(kibana_statistics_record);
constexpr uint32_t kPauseSliceMs = 10;
}  // namespace

kibana_statistics::kibana_statistics() : ring_(ring_buffer_create(kRingSize)) {}

kibana_statistics::~kibana_statistics()
{
    stop_kibana_thread();
}

bool kibana_statistics::queue(const kibana_statistics_record& record)
{
    return ring_ && ring_buffer_write(ring_.get(), &record, kRecordSize) == kRecordSize;
}

uint32_t kibana_statistics::queued_records() const
{
    return ring_ ? ring_buffer_used(ring_.get()) / kRecordSize : 0;
}

void kibana_statistics::start_kibana_thread(const std::string& collector_address)
{
    stop_kibana_thread();
    collector_address_ = collector_address;
    // With no upload thread left, the owner may take the consumer's part: discarding here,
    // rather than on the new thread, cannot swallow a record queued after the start.
    if (ring_)
        ring_buffer_skip(ring_.get(), ring_buffer_used(ring_.get()));
    if (!launch())
        KR_LOG(KR_LOG_ERROR, "Failed to start the \"%s\" thread", kThreadName);
}

void kibana_statistics::stop_kibana_thread()
{
    try {
        join();
    } catch (const std::exception& failure) {
        KR_LOG(KR_LOG_WARNING, "Failed to join thread: %s", failure.what());
    } catch (...) {
        KR_LOG(KR_LOG_WARNING, "Failed to join thread");
    }
}

void kibana_statistics::execute()
{
    std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread(kThreadName);
    if (!ring_)
        return;
    {
        ClientAPI api(collector_address_, "", "", "", "");
        // A stop cuts the upload in flight short: its record is lost like any failed upload.
        api.abortWhen(stop_flag());
        kibana_statistics_record record;
        while (!is_stop_requested()) {
            monitor->tick();
            // The producer publishes whole records, so a record's first byte means all of it.
            while (!is_stop_requested() && ring_buffer_used(ring_.get()) >= kRecordSize) {
                ring_buffer_read(ring_.get(), &record, kRecordSize);
                api.request_kibana_statistics(record);
            }
            pause();
        }
    }
}

void kibana_statistics::pause()
{
    for (uint32_t waited = 0; waited < kPauseMs && !is_stop_requested(); waited += kPauseSliceMs)
        sleep_milliseconds(kPauseSliceMs);
}
