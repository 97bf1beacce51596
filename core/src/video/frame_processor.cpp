/*
 * Routes each packet to the slot of its frame, then walks every slot from ring_position_,
 * collecting events on the way. Both packet entry points run through process, which clears events_
 * first, so a caller has to consume the events before the next packet or time-out call. A new
 * frame may evict an older one, and take_over then acknowledges a still pending frame before its
 * counters are wiped. Frame bytes stay in the slot and are looked up by frame id, so they must be
 * copied before the slot is taken over.
 */
#include "frame_processor.h"

#include "logger/logger.h"
#include "stream_state.h"
#include "video_clock.h"

namespace {
constexpr size_t kEventsReserved = 32;
}

frame_processor::frame_processor(const AbstractVideoClock& clock, frame_processor_settings settings,
                                 frame_handler::group_decoder decode)
    : clock_(clock), settings_(settings), decode_(decode)
{
    slots_.reserve(kSlots);
    events_.reserve(kEventsReserved);
}

// The slots and their buffers are kept for reuse. Clearing frame_seen_ along with the gap window
// keeps process_timeout idle until another frame has been evicted and has left a new gap sample.
void frame_processor::reset()
{
    for (auto& slot : slots_)
        slot->reset();
    events_.clear();
    ring_position_ = 0;
    gap_window_.clear();
    frame_seen_ = false;
}

frame_handler* frame_processor::slot_of(uint32_t frame_id)
{
    for (auto& slot : slots_)
        if (slot->frame_id() == frame_id)
            return slot.get();
    return nullptr;
}

// The lookup runs first, so a frame never occupies two slots. Slots are created on demand up to
// kSlots; after that the one with the smallest id is the candidate. With 7, 8 and 9 held, frame 10
// takes the slot of 7, while frame 6 gets -1.
int frame_processor::find_slot(uint32_t frame_id)
{
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i]->frame_id() == frame_id)
            return static_cast<int>(i);
    if (slots_.size() < kSlots) {
        slots_.push_back(std::make_unique<frame_handler>(decode_));
        return static_cast<int>(slots_.size() - 1);
    }
    size_t smallest = 0;
    // The strict comparison lets the lowest index win a tie, so several slots with id 0 are filled
    // in index order, in step with the ring.
    for (size_t i = 1; i < slots_.size(); ++i)
        if (slots_[i]->frame_id() < slots_[smallest]->frame_id())
            smallest = i;
    return slots_[smallest]->frame_id() > frame_id ? -1 : static_cast<int>(smallest);
}

void frame_processor::take_over(frame_handler& slot, uint64_t now_ns)
{
    // Id 0 means the slot has held no frame since it was created or reset, so there is no gap to
    // record and nothing to acknowledge.
    if (slot.frame_id() != 0) {
        frame_seen_ = true;
        // When frames arrive in order this points at the oldest slot: after a fourth frame takes
        // slot 0 the position is 1, and the walk goes 1, 2, 0.
        ring_position_ = (ring_position_ + 1) % slots_.size();
        gap_window_.insert(now_ns, slot.largest_gap_ns());
        // This has to come before the reset, since the event is filled from the slot's counters.
        if (slot.is_pending())
            raise_acknowledge(slot);
    }
    slot.reset();
}

v4_status frame_processor::process_packet(const v4_video_packet_view& packet, uint16_t sequence, stream_state& stream)
{
    const uint64_t now_us = clock_.now_microseconds();
    const uint64_t now_ns = clock_.monotonic_nanoseconds();
    return process(packet.video.frame_id, stream, now_ns,
                   [&](frame_handler& slot) { return slot.add_packet(packet, sequence, now_us, now_ns); });
}

v4_status frame_processor::process_resent_packet(const v4_resend_packet_view& packet, stream_state& stream)
{
    // A resent packet brings no arrival times to the slot; the clock value serves only the
    // eviction and the time-out checks of the other slots.
    return process(packet.resend.frame_id, stream, clock_.monotonic_nanoseconds(),
                   [&](frame_handler& slot) { return slot.add_resent_packet(packet); });
}

template <typename AddToSlot>
v4_status frame_processor::process(uint32_t frame_id, stream_state& stream, uint64_t now_ns, AddToSlot&& add)
{
    events_.clear();
    const int found = find_slot(frame_id);
    if (found < 0)
        return V4_STATUS_OLD_FRAME;
    const size_t packet_slot = static_cast<size_t>(found);
    // Runs before the walk, so the acknowledge of an evicted frame precedes the other events of
    // this packet.
    if (slots_[packet_slot]->frame_id() != frame_id || !slots_[packet_slot]->started())
        take_over(*slots_[packet_slot], now_ns);

    // While resends are requested, elapsed time alone does not release an incomplete frame. A
    // newer frame becoming ready still does, because that path checks release_incomplete only.
    const bool release_by_timeout = settings_.release_incomplete && !settings_.request_resends;
    v4_status status = V4_STATUS_NONE;
    const size_t count = slots_.size();
    for (size_t visit = 0; visit < count; ++visit) {
        const size_t i = (ring_position_ + visit) % count;
        frame_handler& slot = *slots_[i];
        if (i == packet_slot) {
            status = add(slot);
            if (slot.mark_ready()) {
                // Older frames are released before the ready event of this one is raised, so their
                // events come first in the list.
                if (settings_.release_incomplete)
                    release_older(i, frame_id);
                raise_ready(slot);
            }
        } else if (release_by_timeout && slot.need_incomplete_frame_ready_report(parser_, timeout_limit_ns(), now_ns)) {
            raise_ready(slot);
            KR_LOG(KR_LOG_DEBUG, "Incomplete frame ready by timeout: %u", slot.frame_id());
        }
        // Loss checks run for each slot, not just the packet's own. check_finished comes after
        // update_losses because it takes the frame's numbers out of the lost set that
        // update_losses reads.
        bool resend_needed = false;
        if (slot.update_losses(stream, &resend_needed))
            raise_failed_to_collect(slot);
        if (resend_needed)
            raise_resend_request(slot);
        if (slot.check_finished(stream))
            raise_acknowledge(slot);
    }
    return status;
}

// A newer frame is ready: older frames still waiting are handed out with what they have.
void frame_processor::release_older(size_t ready_slot, uint32_t frame_id)
{
    const size_t count = slots_.size();
    // Starting one past the ready slot visits the others in ring order and skips the ready slot
    // itself: for slot 0 of three, 1 and then 2.
    for (size_t step = 1; step < count; ++step) {
        frame_handler& slot = *slots_[(ready_slot + step) % count];
        if (slot.release_if_older(parser_, frame_id)) {
            raise_ready(slot);
            KR_LOG(KR_LOG_DEBUG, "Incomplete frame ready because old: %u", slot.frame_id());
        }
    }
}

void frame_processor::process_timeout()
{
    events_.clear();
    // The flag is set together with the first gap sample, so before that there is no measured gap
    // to derive a limit from.
    if (!frame_seen_)
        return;
    const uint64_t now_ns = clock_.monotonic_nanoseconds();
    const uint64_t limit = timeout_limit_ns();
    const bool release_by_timeout = settings_.release_incomplete && !settings_.request_resends;
    const size_t count = slots_.size();
    for (size_t visit = 0; visit < count; ++visit) {
        const size_t i = (ring_position_ + visit) % count;
        frame_handler& slot = *slots_[i];
        if (slot.need_failed_to_collect_report_by_timeout(limit, now_ns)) {
            raise_failed_to_collect(slot);
            KR_LOG(KR_LOG_DEBUG, "Failed to collect by timeout: %u", slot.frame_id());
        }
        if (release_by_timeout && slot.need_incomplete_frame_ready_report(parser_, limit, now_ns)) {
            release_older(i, slot.frame_id());
            raise_ready(slot);
            KR_LOG(KR_LOG_DEBUG, "Incomplete frame ready by timeout: %u", slot.frame_id());
        }
    }
}

size_t frame_processor::frame_length(uint32_t frame_id)
{
    frame_handler* slot = slot_of(frame_id);
    return slot ? slot->frame_length(parser_) : 0;
}

size_t frame_processor::copy_frame(uint32_t frame_id, uint8_t* destination, size_t capacity)
{
    frame_handler* slot = slot_of(frame_id);
    return slot ? slot->copy_frame(parser_, destination, capacity) : 0;
}

bool frame_processor::contains_idr(uint32_t frame_id)
{
    frame_handler* slot = slot_of(frame_id);
    return slot && slot->contains_idr(parser_);
}

void frame_processor::raise_acknowledge(const frame_handler& slot)
{
    frame_event event;
    event.kind = FRAME_EVENT_ACKNOWLEDGE;
    event.frame_id = slot.frame_id();
    event.total = slot.total();
    event.never_received = static_cast<uint16_t>(slot.missing_data() + slot.missing_redundancy());
    event.data = slot.data_count();
    event.rebuilt = static_cast<uint16_t>(slot.rebuilt_count());
    // Two rebuilt packets give 2 here; with none rebuilt and three data packets missing it is 3.
    event.lost_data = event.rebuilt != 0 ? event.rebuilt : slot.missing_data();
    event.late_after_rebuild = slot.late_after_rebuild();
    event.complete = slot.is_ready() && !slot.released_incomplete();
    event.resent_received = event.complete ? slot.resent_received() : 0;
    event.high_redundancy_in_use = slot.high_redundancy_in_use();
    event.high_redundancy_used = slot.high_redundancy_used();
    events_.push_back(event);
}

void frame_processor::raise_failed_to_collect(const frame_handler& slot)
{
    frame_event event;
    event.kind = FRAME_EVENT_FAILED_TO_COLLECT;
    event.frame_id = slot.frame_id();
    events_.push_back(event);
}

void frame_processor::raise_resend_request(frame_handler& slot)
{
    frame_event event;
    event.kind = FRAME_EVENT_RESEND_REQUEST;
    event.frame_id = slot.frame_id();
    event.total = slot.total();
    event.known_lost = slot.known_lost();
    // Taking the indexes marks them as reported, so it happens only when they will be requested.
    // Otherwise the event still carries known_lost, with a null pointer and a count of 0.
    if (settings_.request_resends)
        event.missing_indexes = slot.take_new_missing_indexes(&event.missing_count);
    events_.push_back(event);
}

void frame_processor::raise_ready(const frame_handler& slot)
{
    frame_event event;
    event.kind = FRAME_EVENT_READY;
    event.frame_id = slot.frame_id();
    // False for a frame handed out with only its complete NAL units.
    event.complete = slot.is_ready();
    event.first_packet_us = slot.first_packet_time_us();
    event.t0 = slot.t0();
    event.t1 = slot.t1();
    event.t2 = slot.t2();
    event.server_delay = slot.server_delay();
    event.toggle_bit = slot.toggle_bit();
    event.qp = slot.qp();
    events_.push_back(event);
}
