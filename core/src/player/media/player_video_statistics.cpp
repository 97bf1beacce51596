#include "player/media/player_video_statistics.h"

void PlayerVideoStatistics::updateFrameStatistics(const video_frame_statistics& frame)
{
    // The session counts frames the transport acknowledged; a frame it acknowledged incomplete
    // was not collected whole, one it gave out incomplete was handed over ready but incomplete.
    frame_statistics sample{};
    sample.decoded = frame.decoded;
    sample.frames = frame.acknowledged;
    sample.not_collected_frames = frame.acknowledged_incomplete;
    sample.ready_incomplete_frames = frame.given_out_incomplete;
    sample.frames_with_losses = frame.frames_never_received;
    sample.frames_with_video_losses = frame.frames_lost_data;
    sample.decode_time_us = frame.decode_time_us;
    sample.received_megabits = frame.megabits_received;
    sample.average_qp = frame.qp;
    sample.frames_with_high_redundancy = frame.frames_high_redundancy_in_use;
    sample.frames_collected_with_high_redundancy = frame.frames_high_redundancy_used;
    statistics_.updateFrameStatistics(sample);
}
