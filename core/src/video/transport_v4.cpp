/*
 * Turns each video datagram, or each time-out pass, into a list of frame reports. A datagram goes
 * through the header check and the payload parser for its type; a type 1 packet then updates the
 * sequence tracking, the frame slots take the packet, and the events they leave are converted into
 * reports while the counters are brought up to date. The report list is reused by every packet and
 * time-out pass, so a caller has to read it before the next one.
 */
#include "transport_v4.h"

#include <cstring>

#include "environment_system/environment_system.h"
#include "logger/logger.h"

std::array<uint32_t, video_transport_statistics::kWords> video_transport_statistics::words() const
{
    // The counter is a double, but the record's word holds the bit pattern of a float, so the
    // value is narrowed first and its bytes are copied: 1.0 goes out as 0x3F800000, not as the
    // integer 1.
    const float megabits = static_cast<float>(megabits_received);
    uint32_t megabits_bits;
    std::memcpy(&megabits_bits, &megabits, sizeof megabits_bits);
    return {packets,
            never_received,
            reordered,
            data_packets,
            lost_data,
            rebuilt,
            late_after_rebuild,
            resent_received,
            acknowledged,
            acknowledged_incomplete,
            given_out_incomplete,
            frames_never_received,
            frames_lost_data,
            frames_rebuilt_only,
            frames_resent,
            megabits_bits,
            frames_high_redundancy_in_use,
            frames_high_redundancy_used};
}

transport_v4::transport_v4(const AbstractVideoClock& clock, frame_processor_settings settings,
                           frame_handler::group_decoder decode)
    : frames_(clock, settings, decode)
{
    // Up to sixteen reports with 256 missing indexes each, converting events needs no allocation
    // here; beyond that both lists grow.
    reports_.resize(16);
    for (frame_report& report : reports_)
        report.missing_indexes.reserve(256);
}

frame_processor_settings transport_v4::settings_from_environment()
{
    frame_processor_settings settings;
    settings.release_incomplete = environment_system::get_int_mapped(KR_ENV_VIDEO_DECODE_INCOMPLETE_FRAMES, 0, 2) == 1;
    // Only the value 1 turns resend requests on; any other number leaves them off.
    settings.request_resends = environment_system::get_int(KR_ENV_VIDEO_ADDITIONAL_DATA) == 1;
    return settings;
}

void transport_v4::reset()
{
    frames_.reset();
    stream_.reset();
    statistics_ = {};
    report_count_ = 0;
}

frame_report& transport_v4::next_report()
{
    // Growing may move the reports, so a reference from an earlier call must not be kept across
    // this one. The list never shrinks: report_count_ alone tells how many entries are current.
    if (report_count_ == reports_.size())
        reports_.emplace_back();
    frame_report& report = reports_[report_count_++];
    // The index list keeps its storage from report to report.
    std::vector<uint16_t> missing = std::move(report.missing_indexes);
    missing.clear();
    // The slot may still hold an older report, and convert_events fills in only the fields of the
    // event's kind, so the rest must be blanked. The index vector is moved out beforehand because
    // this assignment would replace its storage.
    report = frame_report{};
    report.missing_indexes = std::move(missing);
    return report;
}

v4_status transport_v4::handle_packet(const uint8_t* datagram, size_t length, uint32_t stream_id)
{
    // Cleared before any check, so a rejected datagram does not leave the previous one's reports
    // on show.
    report_count_ = 0;
    v4_header_view header;
    v4_status status = v4_parse_header(datagram, length, stream_id, &header);
    if (status != V4_STATUS_HEADER_VALID) {
        KR_LOG(KR_LOG_WARNING, "Invalid header, status = %d", status);
        return status;
    }
    uint32_t frame_id = 0;
    if (header.header.type == V4_VIDEO_DATA) {
        v4_video_packet_view packet;
        status = v4_parse_video_packet(header, &packet);
        if (status != V4_STATUS_PAYLOAD_VALID) {
            KR_LOG(KR_LOG_WARNING, "Invalid payload, status = %d", status);
            return status;
        }
        // The tracking has to know this number before the frame slots run, since they are handed
        // stream_ to judge which packets are lost. Resent packets, in the branch below, do not
        // advance it.
        if (stream_.update(header.header.sequence))
            ++statistics_.reordered;
        frame_id = packet.video.frame_id;
        status = frames_.process_packet(packet, header.header.sequence, stream_);
    } else if (header.header.type == V4_RESEND_DATA) {
        v4_resend_packet_view packet;
        status = v4_parse_resend_packet(header, &packet);
        if (status != V4_STATUS_PAYLOAD_VALID) {
            KR_LOG(KR_LOG_WARNING, "Invalid payload, status = %d", status);
            return status;
        }
        frame_id = packet.resend.frame_id;
        status = frames_.process_resent_packet(packet, stream_);
    }
    // The whole datagram counts, header included: 1250 bytes add 0.01 megabits. Datagrams that
    // failed the header or payload check have already returned and add nothing.
    statistics_.count_datagram(length);
    // These four outcomes are part of normal operation and stay out of the log.
    if (status != V4_STATUS_DUPLICATE && status != V4_STATUS_RESEND_NOT_ASSEMBLING &&
        status != V4_STATUS_DUPLICATE_RESEND && status != V4_STATUS_PAYLOAD_VALID)
        KR_LOG(KR_LOG_WARNING, "Failed to process packet, status - %d, frame_id - %u, sequence - %u", status, frame_id,
               header.header.sequence);
    if (header.header.type == V4_VIDEO_DATA || header.header.type == V4_RESEND_DATA)
        convert_events();
    return status;
}

void transport_v4::process_timeouts()
{
    report_count_ = 0;
    frames_.process_timeout();
    convert_events();
}

void transport_v4::count_acknowledge(const frame_event& event)
{
    video_transport_statistics& s = statistics_;
    s.packets += event.total;
    s.never_received += event.never_received;
    s.data_packets += event.data;
    s.lost_data += event.lost_data;
    s.rebuilt += event.rebuilt;
    s.late_after_rebuild += event.late_after_rebuild;
    s.resent_received += event.resent_received;
    s.acknowledged += 1;
    s.acknowledged_incomplete += event.complete ? 0 : 1;
    s.frames_never_received += event.never_received > 0 ? 1 : 0;
    s.frames_lost_data += event.lost_data > 0 ? 1 : 0;
    // Counts frames that redundancy alone repaired: 2 rebuilt and 0 resent add one here, while 2
    // rebuilt and 1 resent add one to frames_resent instead.
    s.frames_rebuilt_only += event.rebuilt > 0 && event.resent_received == 0 ? 1 : 0;
    s.frames_resent += event.resent_received > 0 ? 1 : 0;
    s.frames_high_redundancy_in_use += event.high_redundancy_in_use ? 1 : 0;
    s.frames_high_redundancy_used += event.high_redundancy_used ? 1 : 0;
}

void transport_v4::convert_events()
{
    for (const frame_event& event : frames_.events()) {
        frame_report& report = next_report();
        report.kind = event.kind;
        report.frame_id = event.frame_id;
        report.complete = event.complete;
        switch (event.kind) {
        case FRAME_EVENT_ACKNOWLEDGE:
            count_acknowledge(event);
            // An empty total gives 0 instead of a division by zero; 3 never received out of 20
            // give 0.15.
            report.lost_fraction = event.total ? static_cast<float>(event.never_received) / event.total : 0.0f;
            report.data_lost_fraction = event.data ? static_cast<float>(event.lost_data) / event.data : 0.0f;
            break;
        case FRAME_EVENT_NONE:
        case FRAME_EVENT_FAILED_TO_COLLECT:
            break;
        case FRAME_EVENT_RESEND_REQUEST:
            report.lost_fraction = event.total ? static_cast<float>(event.known_lost) / event.total : 0.0f;
            report.missing_indexes.assign(event.missing_indexes, event.missing_indexes + event.missing_count);
            break;
        case FRAME_EVENT_READY:
            // Counted when the frame is handed out, independently of acknowledged_incomplete,
            // which is counted when it is acknowledged.
            if (!event.complete)
                ++statistics_.given_out_incomplete;
            report.first_packet_us = event.first_packet_us;
            report.t0 = event.t0;
            report.t1 = event.t1;
            report.t2 = event.t2;
            report.server_delay = event.server_delay;
            report.toggle_bit = event.toggle_bit;
            report.qp = event.qp;
            break;
        }
    }
}
