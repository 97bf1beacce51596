/*
 * Drives one video socket by polling: each step takes at most one datagram, passes it to the
 * transport and acts on the reports that come back. Reports become packets for the sender, figures
 * in capped lists, or entries in ready_, which the next step clears, so frames have to be copied
 * out between steps. The figures stay until clear_figures. initialize keeps the endpoint and
 * settings, which lets reopen start again without them; the mode setters choose how long a poll
 * lasts and whether silence is acted on.
 */
#include "video_network_service.h"

#include "logger/logger.h"
#include "media_timeline/frame_timeline.h"
#include "video/video_clock.h"

video_network_service::video_network_service(const AbstractVideoClock& clock, frame_processor_settings frames)
    : transport_(clock, frames),
      sender_(socket_, [&clock] { return clock.now_microseconds(); }),
      datagram_(kDatagramBuffer),
      timeline_(kr_media::active_frame_timeline())
{
    // append_capped never lets a list pass kMaxFigures, so these reservations spare the lists
    // further allocation.
    latencies_.reserve(kMaxFigures);
    lost_fractions_.reserve(kMaxFigures);
    data_lost_fractions_.reserve(kMaxFigures);
    ready_.reserve(2 * frame_processor::kSlots);
}

void video_network_service::initialize(const std::string& host, uint16_t port, uint32_t stream_id,
                                       const video_stream_settings& settings)
{
    // An open service keeps its old endpoint and settings; close has to come first for new ones to
    // count.
    if (is_open())
        return;
    host_ = host;
    port_ = port;
    stream_id_ = stream_id;
    settings_ = settings;
    sender_.set_stream_id(stream_id);
    KR_LOG(KR_LOG_DEBUG, "VS: video server quality = %d, sockopt SO_RCVBUF = %u KB", settings_.quality,
           settings_.receive_buffer_kb);
    open();
}

void video_network_service::open()
{
    if (is_open())
        return;
    socket_.open(host_, port_, settings_.receive_buffer_kb * 1024u);
    // Each new socket starts with a reset transport and packet numbering, also after reopen.
    transport_.reset();
    sender_.reset_sequence();
}

void video_network_service::close()
{
    socket_.close();
}

void video_network_service::reopen()
{
    close();
    open();
}

void video_network_service::set_waiting_mode()
{
    poll_ms_ = kWaitingPollMs;
    streaming_ = false;
}

void video_network_service::set_streaming_mode()
{
    poll_ms_ = kStreamingPollMs;
    streaming_ = true;
    // Silence from before the switch must not count towards the consistent time-out.
    empty_polls_ = 0;
}

video_step_result video_network_service::step()
{
    if (!is_open())
        return video_step_result::failed;
    ready_.clear();
    size_t length = 0;
    switch (socket_.receive(datagram_.data(), datagram_.size(), poll_ms_, &length)) {
    case video_socket::receive_result::failed:
        return video_step_result::failed;

    case video_socket::receive_result::datagram: {
        received_.store(true, std::memory_order_release);
        if (timeline_)
            datagram_taken_ns_ = kr_media::frame_timeline::now_ns();
        empty_polls_ = 0;
        transport_.handle_packet(datagram_.data(), length, stream_id_);
        bool ready = false;
        // The |= calls handle_report for each report even once ready is true; a short-circuiting
        // || would leave later reports unhandled.
        for (size_t i = 0; i < transport_.report_count(); ++i)
            ready |= handle_report(transport_.report(i));
        return ready ? video_step_result::frames_ready : video_step_result::datagram;
    }

    case video_socket::receive_result::nothing:
        break;
    }
    // In waiting mode a silent poll ends here, without a time-out pass and without being counted.
    if (!streaming_)
        return video_step_result::nothing;
    // Zero tells add_ready_frame that no datagram completed the frames reported by the pass below.
    datagram_taken_ns_ = 0;
    transport_.process_timeouts();
    bool ready = false;
    for (size_t i = 0; i < transport_.report_count(); ++i)
        ready |= handle_report(transport_.report(i));
    // The count is not cleared here, so each further silent poll in streaming mode reports the
    // time-out again until a datagram arrives or set_streaming_mode is called.
    if (++empty_polls_ >= kConsistentTimeoutPolls)
        return video_step_result::consistent_timeout;
    return ready ? video_step_result::frames_ready : video_step_result::nothing;
}

bool video_network_service::handle_report(const frame_report& report)
{
    switch (report.kind) {
    case FRAME_EVENT_ACKNOWLEDGE:
        sender_.send_frame_ack_packet(report.frame_id, report.lost_fraction, report.complete);
        append_capped(lost_fractions_, report.lost_fraction);
        append_capped(data_lost_fractions_, report.data_lost_fraction);
        return false;
    case FRAME_EVENT_FAILED_TO_COLLECT:
        sender_.send_failed_to_collect_frame_packet(report.frame_id);
        return false;
    case FRAME_EVENT_RESEND_REQUEST:
        sender_.send_resend_request_packet(report.frame_id, report.lost_fraction, report.missing_indexes);
        return false;
    case FRAME_EVENT_READY:
        add_ready_frame(report);
        return true;
    case FRAME_EVENT_NONE:
        break;
    }
    return false;
}

void video_network_service::add_ready_frame(const frame_report& report)
{
    if (const auto latency = sender_.take_latency(report.first_packet_us, report.t1, report.t2))
        append_capped(latencies_, *latency);
    // Only the frame's description is kept; its bytes are fetched from the transport by id in
    // copy_frame.
    ready_.push_back({report.frame_id, report.t0, report.server_delay, report.toggle_bit, report.qp});
    if (timeline_) {
        // The datagram just handled was the last one the frame needed (a frame given out by the
        // time-out pass has none: its arrival is that pass).
        const uint64_t now = kr_media::frame_timeline::now_ns();
        timeline_->mark(kr_media::frame_stage::arrived, report.frame_id, datagram_taken_ns_ ? datagram_taken_ns_ : now);
        timeline_->mark(kr_media::frame_stage::assembled, report.frame_id, now);
    }
}

template <typename T>
void video_network_service::append_capped(std::vector<T>& list, T value)
{
    // The oldest figure makes room for the newest, so after a long gap between clear_figures calls
    // a list holds the latest kMaxFigures values in order of arrival.
    if (list.size() >= kMaxFigures)
        list.erase(list.begin());
    list.push_back(value);
}

void video_network_service::send_stream_config()
{
    sender_.send_stream_config(settings_.quality, settings_.use_checksum, settings_.dscp);
}

void video_network_service::send_failed_to_decode_frame_packet(uint32_t frame_id)
{
    sender_.send_failed_to_decode_frame_packet(frame_id);
}

// position counts within the frames of the latest step; past the end the length is 0.
size_t video_network_service::frame_length(size_t position)
{
    return position < ready_.size() ? transport_.frames().frame_length(ready_[position].frame_id) : 0;
}

size_t video_network_service::copy_frame(size_t position, uint8_t* destination, size_t length)
{
    return position < ready_.size() ? transport_.frames().copy_frame(ready_[position].frame_id, destination, length)
                                    : 0;
}

bool video_network_service::frame_has_idr(uint32_t frame_id)
{
    return transport_.frames().contains_idr(frame_id);
}

void video_network_service::clear_figures()
{
    latencies_.clear();
    lost_fractions_.clear();
    data_lost_fractions_.clear();
}
