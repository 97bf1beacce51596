/*
 * Carries ready frames from the network thread to the decoding thread through two buffer halves.
 * The service thread steps the network, writes each ready frame as one record into the writer's
 * half and commits it; the reader takes a record and releases it before the next take. A switch
 * clears the other half, moves the writer there and raises a flag that the reader lowers when it
 * follows at its next take; until then the writer cannot switch again. Decode failures travel back
 * through one atomic and are reported along with a later ready frame.
 */
#include "video_service.h"

#include "logger/logger.h"
#include "thread_monitor/thread_monitor_service.h"
#include "transport/transport_exception.h"

namespace {
constexpr const char* kThreadName = "Video service";
}

video_service::video_service(const AbstractVideoClock& clock, frame_processor_settings frames)
    : network_(clock, frames)
{
    for (auto& half : halves_)
        half = std::make_unique<video_data_buffer>(kHalfCapacity, kHalfWrapLimit);
}

video_service::~video_service()
{
    disconnect();
}

void video_service::connect(const std::string& host, uint16_t port, uint32_t stream_id,
                            const video_stream_settings& settings)
{
    if (running_.load())
        return;
    send_initial_ = true;
    // May throw; running_ is still false and no thread exists then, so connect can simply be
    // called again.
    network_.initialize(host, port, stream_id, settings);
    // No thread runs now: the hand-over starts afresh, both sides on the first half.
    for (auto& half : halves_)
        half->clear();
    writer_half_.store(0);
    reader_half_ = 0;
    switch_pending_.store(false);
    switches_made_.store(0);
    switches_acknowledged_.store(0);
    pending_decode_failure_.store(0);
    toggle_ = 0;
    // Set before the thread starts, because both its loop and the wait for a switch end as soon as
    // this reads false.
    running_.store(true);
    thread_ = std::thread([this] { service_thread_proc(); });
}

void video_service::disconnect()
{
    if (!thread_.joinable())
        return;
    // Must come before the join: it ends the loop and any wait for the reader. The socket is
    // closed only after the join, since the thread uses it until then.
    running_.store(false);
    try {
        thread_.join();
    } catch (const std::exception& error) {
        KR_LOG(KR_LOG_WARNING, "Failed to join thread: %s", error.what());
    }
    network_.close();
}

void video_service::service_thread_proc()
{
    std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread(kThreadName);
    // The writer starts on the second half and the reader follows it with its first take.
    video_buffer_switch();
    network_.set_waiting_mode();
    while (running_.load()) {
        monitor->tick();
        // Repeated before every step until a datagram has been processed, so a lost configuration
        // is made good by the next pass.
        if (send_initial_)
            network_.send_stream_config();
        const video_step_result result = network_.step();
        if (send_initial_ &&
            (result == video_step_result::datagram || result == video_step_result::frames_ready)) {
            send_initial_ = false;
            network_.set_streaming_mode();
        }
        switch (result) {
        case video_step_result::frames_ready:
            handle_ready_frames();
            break;
        case video_step_result::consistent_timeout:
            KR_LOG(KR_LOG_DEBUG, "Consistent timeout. Initial packet will be sent again.");
            network_.set_waiting_mode();
            send_initial_ = true;
            break;
        case video_step_result::nothing:
            if (send_initial_)
                KR_LOG(KR_LOG_DEBUG, "Network timeout. Initial packet will be sent again.");
            break;
        case video_step_result::failed:
            handle_socket_failure();
            break;
        case video_step_result::datagram:
            break;
        }
    }
}

void video_service::handle_ready_frames()
{
    for (size_t position = 0; position < network_.ready_count() && running_.load(); ++position) {
        const ready_frame& frame = network_.ready(position);
        // toggle_ starts at 0, so a stream that begins with toggle 1 switches, and owes a decoder
        // reset, before its first record is written.
        if (frame.toggle_bit != toggle_) {
            // Counted before the switch is published, so the reader that follows it always
            // sees the decoder reset it owes.
            switches_made_.fetch_add(1, std::memory_order_release);
            video_buffer_switch();
            toggle_ = frame.toggle_bit;
        }
        // Moving to a cleared half drops the queued frames without counting a decoder reset. After
        // a toggle switch the half is already empty, so the same frame does not switch twice.
        if (network_.frame_has_idr(frame.frame_id) && !halves_[writer_half_.load()]->is_empty()) {
            KR_LOG(KR_LOG_DEBUG, "IDR found, video buffer will be cleared");
            video_buffer_switch();
        }
        bool overflow = false;
        if (!write_video_data(position)) {
            KR_LOG(KR_LOG_WARNING, "Video buffer overflow");
            // The frame that did not fit is not written again; later frames go to the cleared
            // half, and this one is reported as failed below.
            video_buffer_switch();
            overflow = true;
        }
        // The exchange takes the failure and clears it in one step, so it is handled once. The
        // cast then drops the marker bit: 0x100000007 gives frame 7. A reader failure takes
        // precedence over an overflow.
        const uint64_t reader_failure = pending_decode_failure_.exchange(0, std::memory_order_acquire);
        uint32_t failed_frame = 0;
        if (reader_failure != 0)
            failed_frame = static_cast<uint32_t>(reader_failure);
        else if (overflow)
            failed_frame = frame.frame_id;
        if (failed_frame != 0)
            network_.send_failed_to_decode_frame_packet(failed_frame);
    }
}

bool video_service::write_video_data(size_t position)
{
    const ready_frame& frame = network_.ready(position);
    video_frame_record_header header;
    // Sizes are in bytes, 8 for each latency and 4 for each fraction: three latencies give 24.
    header.samples_bytes = static_cast<uint32_t>(network_.latencies().size() * 8);
    header.fractions_bytes = static_cast<uint32_t>(network_.lost_fractions().size() * 4);
    header.data_fractions_bytes = static_cast<uint32_t>(network_.data_lost_fractions().size() * 4);
    header.frame_bytes = static_cast<uint32_t>(network_.frame_length(position));
    header.t0 = frame.t0;
    header.frame_id = frame.frame_id;
    header.server_delay = frame.server_delay;
    header.qp = frame.qp;
    header.statistics = network_.statistics().words();
    const uint64_t total = header.record_size();

    video_data_buffer& half = *halves_[writer_half_.load()];
    // The 64-bit total is checked against the capacity first, so the narrowing cast cannot cut off
    // a large value.
    if (total > half.capacity() || !half.begin_write(static_cast<uint32_t>(total)))
        return false;
    uint8_t* out = half.write_pointer();
    const size_t lists = write_video_frame_record(out, total, header, network_.latencies().data(),
                                                  network_.lost_fractions().data(),
                                                  network_.data_lost_fractions().data());
    network_.clear_figures();
    const size_t copied = header.frame_bytes > 0 ? network_.copy_frame(position, out + lists, header.frame_bytes) : 0;
    if (copied == 0 || copied != header.frame_bytes) {
        half.cancel_write();
        KR_LOG(KR_LOG_ERROR, "Nothing written in video buffer");
        // True although nothing was stored: false would be taken for an overflow and cause a
        // switch and a failure report.
        return true;
    }
    half.commit(static_cast<uint32_t>(total));
    record_notifier_.notify();
    return true;
}

bool video_service::video_buffer_switch()
{
    // While a switch is pending the reader may still hold a record in the half it has not left.
    // With the writer moved from 0 to 1, switching again would clear half 0 under the reader.
    for (uint32_t waits = 1; switch_pending_.load(std::memory_order_acquire); ++waits) {
        // The reader may be parked (a decoder reset waits for the player thread, which may be
        // the one stopping us): a stop ends the wait.
        if (!running_.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (waits % 3 == 0)
            KR_LOG(KR_LOG_WARNING, "Trying to switch video buffer");
    }
    const uint32_t next = writer_half_.load() ^ 1u;
    halves_[next]->clear();
    writer_half_.store(next, std::memory_order_release);
    // Raised last, so a reader that sees the flag also sees the cleared half and the new index.
    switch_pending_.store(true, std::memory_order_release);
    record_notifier_.notify();
    KR_LOG(KR_LOG_DEBUG, "Video buffer is switched");
    return true;
}

void video_service::handle_socket_failure()
{
    const int error = network_.last_socket_error();
    if (error != last_logged_socket_error_) {
        KR_LOG(KR_LOG_WARNING, "Socket reading error! LastError: %d", error);
        last_logged_socket_error_ = error;
    }
    try {
        network_.reopen();
        last_reopen_failure_.clear();
    } catch (const TransportException& failure) {
        // Retried after the pause, for as long as the service runs.
        if (last_reopen_failure_ != failure.what())
            KR_LOG(KR_LOG_ERROR, "VS: cannot reopen the video socket: %s", failure.what());
        last_reopen_failure_ = failure.what();
    }
    network_.set_waiting_mode();
    send_initial_ = true;
    // Keeps the loop from spinning when the socket fails again at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(kReopenPauseMs));
}

bool video_service::take_frame(video_frame_view* view)
{
    if (switch_pending_.load(std::memory_order_acquire)) {
        reader_half_ = writer_half_.load(std::memory_order_acquire);
        // Lowered only after the index is read, since this allows the writer to switch again.
        // Records left in the old half are skipped.
        switch_pending_.store(false, std::memory_order_release);
    }
    video_data_buffer& half = *halves_[reader_half_];
    const uint8_t* record = nullptr;
    if (!half.begin_read(&record)) {
        record_notifier_.wait();
        return false;
    }
    // The header is read against the bytes stored from the record on, not the half's
    // capacity: the record may begin anywhere in the half.
    if (!read_video_frame_record(record, half.readable_bytes(), view)) {
        KR_LOG(KR_LOG_ERROR, "VS: unreadable video frame record, the half is dropped");
        half.end_read_dropping_all();
        return false;
    }
    // Kept for release_frame, which must follow each successful take. The reader changes halves
    // only in take_frame, so the release reaches the same half.
    taken_size_ = static_cast<uint32_t>(view->header.record_size());
    return true;
}

void video_service::release_frame()
{
    halves_[reader_half_]->end_read(taken_size_);
    taken_size_ = 0;
}

uint32_t video_service::pending_switches() const
{
    // Unsigned subtraction stays right when the counters wrap: 2 made and 4294967295 acknowledged
    // leaves 3 owed.
    return switches_made_.load(std::memory_order_acquire) - switches_acknowledged_.load(std::memory_order_acquire);
}

void video_service::acknowledge_switches(uint32_t count)
{
    switches_acknowledged_.fetch_add(count, std::memory_order_release);
}

void video_service::set_decode_result(bool decoded, uint32_t frame_id)
{
    if (decoded)
        return;
    // A newer failure replaces one not yet collected, so only the latest is reported.
    pending_decode_failure_.store(kDecodeFailed | frame_id, std::memory_order_release);
    KR_LOG(KR_LOG_DEBUG, "Decoder failed to decode frame, frameId = %u", frame_id);
}
