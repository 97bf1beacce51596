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
}

int64_t stream_state::position_of(uint16_t sequence) const
{
    const sequence_difference d = sequence_difference::of(sequence, newest_);
    return d.earlier ? newest_position_ - d.distance : newest_position_ + d.distance;
}

bool stream_state::update(uint16_t sequence)
{
    const sequence_difference d = sequence_difference::of(sequence, newest_);
    if (d.distance == 0)
        return false;
    const int64_t position = position_of(sequence);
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
