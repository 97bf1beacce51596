#include "stream_state.h"

#include "logger/logger.h"

void stream_state::reset()
{
    gaps_.clear();
    lost_.clear();
    depth_ = {};
    max_reorder_ = {};
    newest_ = 65535;
    newest_position_ = 65535;
    started_ = false;
}

int64_t stream_state::position_of(uint16_t sequence) const
{
    const sequence_difference d = sequence_difference::of(sequence, newest_);
    return d.earlier ? newest_position_ - d.distance : newest_position_ + d.distance;
}

bool stream_state::update(uint16_t sequence)
{
    // The first packet after a reset is the newest, wherever the stream starts: compared with
    // the start value 65535, a first number of 32768 or more would read as late, and every
    // later one too until the numbers wrap, so no gap would ever be seen.
    const sequence_difference d = started_ ? sequence_difference::of(sequence, newest_)
                                           : sequence_difference{static_cast<uint16_t>(sequence - newest_), 0};
    started_ = true;
    if (d.distance == 0)
        return false;
    const int64_t position = d.earlier ? newest_position_ - d.distance : newest_position_ + d.distance;
    if (d.earlier) {
        if (max_reorder_.distance < d.distance) {
            KR_LOG(KR_LOG_INFO, "Max reorder changed: %u --> %u", max_reorder_.distance, d.distance);
            max_reorder_ = d;
        }
        const uint16_t lateness = d.distance < kMaxReorderDepth ? d.distance : kMaxReorderDepth;
        if (depth_.distance < lateness) {
            KR_LOG(KR_LOG_INFO, "Reorder changed: %u --> %u", depth_.distance, lateness);
            depth_ = {lateness, 1};
        }
        gaps_.erase(position);
        lost_.erase(position);
        return true;
    }
    gaps_.insert(newest_position_ + 1, position);
    newest_ = sequence;
    newest_position_ = position;
    const int64_t threshold = depth_.earlier ? position - depth_.distance : position + depth_.distance;
    gaps_.move_before(threshold, lost_);
    gaps_.erase_before(position - kHorizon);
    lost_.erase_before(position - kHorizon);
    return false;
}
