#pragma once
// One upload record of the session statistics: the totals of a 30 s period, which the REST
// client posts. It travels through the statistics upload ring as its raw bytes, so it stays
// trivially copyable with a fixed layout.

#include <cstdint>
#include <type_traits>

struct kibana_statistics_record {
    static constexpr uint32_t kServerAddressSize = 20;

    uint64_t timestamp;  // ms since 1601-01-01 UTC
    int64_t user_id;
    int64_t session_id;
    int32_t decoder_type;
    char server_ip[kServerAddressSize];  // zero-terminated

    // The aggregates of the period, cleared after every upload record: everything from here on.
    float stream_fps_sum;
    float unique_display_fps_sum;
    float network_bitrate_sum;
    float video_bitrate_sum;
    uint32_t frames;
    uint32_t frames_with_losses;
    uint32_t frames_with_video_losses;
    uint32_t not_collected_frames;
    uint32_t ready_incomplete_frames;
    uint32_t failed_frames;
    uint32_t qp_sum;
    uint32_t qp_count;
    uint32_t video_and_redundancy_packets;
    uint32_t lost_video_and_redundancy_packets;
    uint32_t video_packets;
    uint32_t lost_video_packets;
    uint32_t restored_video_packets;
    uint32_t restored_by_resend_video_packets;
    uint32_t ping_sum;
    uint32_t ping_min;
    uint32_t ping_max;
    uint32_t ping_count;
    float lost_var_share_sum;
    float lost_var_share_min;
    float lost_var_share_max;
    uint32_t lost_var_share_count;
    float lost_video_share_sum;
    float lost_video_share_min;
    float lost_video_share_max;
    uint32_t lost_video_share_count;
    uint32_t per_second_updates;
    uint32_t frames_with_high_redundancy;
    uint32_t frames_collected_with_high_redundancy;
    uint8_t spare[4];
};

static_assert(std::is_trivially_copyable_v<kibana_statistics_record>, "copied into the ring as bytes");
static_assert(sizeof(kibana_statistics_record) == 184, "the upload ring holds records of 184 bytes");
