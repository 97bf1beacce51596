/*
 * Assembles one video frame at a time from packets that may arrive out of order. The first packet
 * sets the layout; later ones are checked against it, copied to their slots and counted, and each
 * newly stored packet may complete the frame, directly or by decoding redundancy group by group.
 * The per-packet states and counters then drive the loss and time-out reports, the finished test
 * and delivery, which copies the whole frame or the NAL units found in the runs present. Slots lie
 * at multiples of the packet size, so with several data packets nothing is placed before that size
 * is known.
 */
#include "frame_handler.h"

#include <algorithm>
#include <cstring>

#include "logger/logger.h"
#include "kr_nalu_parser.h"
#include "stream_state.h"

namespace {

constexpr uint8_t kKindData = 0;
constexpr uint8_t kKindRedundancy = 1;
constexpr size_t kMaxPacketBytes = 65536;  // above any datagram's payload
constexpr size_t kMaxPackets = 65535;      // T is a u16
constexpr double kHighRedundancyShare = 0.15;

// The group of item index among count items laid out in groups: the first count mod groups
// groups hold one item more.
uint16_t group_of(uint32_t index, uint32_t count, uint32_t groups)
{
    const uint32_t small = count / groups;
    const uint32_t big_groups = count % groups;
    // With 10 items in 3 groups, small is 3 and one group is big, so big_items is 4: indexes 0 to
    // 3 fall in group 0, and index 5 gives 1 + (5 - 4) / 3 = 1.
    const uint32_t big_items = big_groups * (small + 1);
    if (index < big_items)
        return static_cast<uint16_t>(index / (small + 1));
    // small is 0 only with fewer items than groups; big_items then equals count, so an index below
    // count has already returned and nothing is divided by zero.
    return static_cast<uint16_t>(big_groups + (index - big_items) / small);
}

}  // namespace

// The spare kMaxPacketBytes behind the data take the padding of the last slot: fits_buffers counts
// that packet with its last size, but its slot is filled up to the packet size, which can pass
// kFrameBytes by less than one packet.
frame_handler::frame_handler(group_decoder decode)
    : decode_(decode),
      data_(std::make_unique<uint8_t[]>(kFrameBytes + kMaxPacketBytes)),
      redundancy_data_(std::make_unique<uint8_t[]>(kFrameBytes))
{
    // clear() and assign() keep the capacity, so the state vectors need no new allocation from
    // frame to frame.
    data_states_.reserve(kMaxPackets);
    redundancy_states_.reserve(kMaxPackets);
    groups_.reserve(kMaxGroupBlocks);
    group_data_received_.reserve(kMaxGroupBlocks);
    group_redundancy_received_.reserve(kMaxGroupBlocks);
    rebuilt_.reserve(kMaxPackets);
    attempt_rebuilt_.reserve(kMaxPackets);
    missing_.reserve(kMaxPackets);
    lost_runs_.reserve(256);
    pieces_.reserve(1024);
}

// The buffers keep the bytes of the previous frame, so the content of a slot means something only
// once its state is RECEIVED or REBUILT.
void frame_handler::reset()
{
    data_states_.clear();
    redundancy_states_.clear();
    side_length_ = 0;
    frame_id_ = 0;
    first_sequence_ = 0;
    total_ = redundancy_ = 0;
    packet_size_ = last_size_ = checksum_ = server_delay_ = 0;
    toggle_bit_ = qp_ = 0;
    high_redundancy_in_use_ = false;
    t0_ = t1_ = t2_ = 0;
    first_packet_us_ = last_packet_ns_ = largest_gap_ns_ = 0;
    received_data_ = missing_data_ = missing_redundancy_ = received_redundancy_ = 0;
    late_after_rebuild_ = resent_received_ = known_lost_ = 0;
    all_data_present_ = false;
    checksum_matches_ = true;
    finished_ = failed_reported_ = released_ = released_incomplete_ = high_redundancy_used_ = false;
    groups_.clear();
    group_data_received_.clear();
    group_redundancy_received_.clear();
    rebuilt_.clear();
    attempt_rebuilt_.clear();
    missing_.clear();
    missing_reported_ = 0;
    pieces_.clear();
    pieces_length_ = 0;
    // Counted on rather than zeroed, so that pieces_version_ of the previous frame no longer
    // matches and the extraction is built anew.
    ++stored_version_;
}

// ---------------------------------------------------------------------------------------------
// Arrival

v4_status frame_handler::add_packet(const v4_video_packet_view& packet, uint16_t sequence, uint64_t now_us,
                                    uint64_t now_ns)
{
    if (finished_)
        return V4_STATUS_OLD_FRAME;
    const bool first_packet = !started();
    const v4_status status = first_packet ? start_frame(packet, sequence, now_us) : validate_packet(packet);
    if (status != V4_STATUS_PAYLOAD_VALID)
        return status;
    // Duplicates get here too, refused packets do not: a repeated packet still shows that the
    // frame is receiving traffic.
    update_timing(first_packet, now_ns);
    return store_packet(packet);
}

v4_status frame_handler::check_ranges(const v4_video_header& video) const
{
    // Redundancy below total leaves at least one data packet, which each data_count() - 1 relies
    // on. With total 10 and redundancy 3, data has the indexes 0 to 6 and redundancy 7 to 9.
    if (video.redundancy >= video.total || video.index >= video.total)
        return V4_STATUS_FRAME_MISMATCH;
    const uint16_t data = video.total - video.redundancy;
    if (video.kind == kKindData && video.index >= data)
        return V4_STATUS_FRAME_MISMATCH;
    if (video.kind == kKindRedundancy && video.index < data)
        return V4_STATUS_FRAME_MISMATCH;
    return V4_STATUS_PAYLOAD_VALID;
}

// A packet size the frame's buffers can hold. The last packet must not be longer than the
// others: its slot is padded with zeros up to the packet size.
bool frame_handler::fits_buffers(uint16_t packet_size) const
{
    const size_t data = data_count();
    return last_size_ <= packet_size && (data - 1) * packet_size + last_size_ <= kFrameBytes &&
           size_t{redundancy_} * packet_size <= kFrameBytes;
}

// The length rules: the last data packet carries exactly the last size, every other packet the
// packet size (checked once the packet size is known).
v4_status frame_handler::check_length(uint16_t index, size_t length) const
{
    if (index == data_count() - 1)
        return length == last_size_ ? V4_STATUS_PAYLOAD_VALID : V4_STATUS_FRAME_MISMATCH;
    // Both callers learn the size from a non-empty packet first, so a packet size of 0 here means
    // this packet is empty; it passes and is then refused as not stored.
    return packet_size_ == 0 || length == packet_size_ ? V4_STATUS_PAYLOAD_VALID : V4_STATUS_FRAME_MISMATCH;
}

v4_status frame_handler::start_frame(const v4_video_packet_view& packet, uint16_t sequence, uint64_t now_us)
{
    const v4_video_header& video = packet.video;
    if (check_ranges(video) != V4_STATUS_PAYLOAD_VALID)
        return V4_STATUS_FRAME_MISMATCH;
    const uint16_t data = video.total - video.redundancy;
    const bool last_data_packet = video.kind == kKindData && video.index == data - 1;
    // A last data packet must carry the last size from the start, or stale bytes of an earlier
    // frame would fill the rest of it.
    if (last_data_packet && packet.data_length != video.last_size)
        return V4_STATUS_FRAME_MISMATCH;
    // With several data packets, the offset of the last one depends on a packet size it cannot
    // give. Its bytes wait in the side buffer until learn_packet_size moves them. A single data
    // packet starts at offset 0 and needs no waiting.
    const bool held = last_data_packet && video.total != 1 && data != 1;
    if (held && video.last_size > kSideBufferBytes)
        return V4_STATUS_FRAME_MISMATCH;

    // The layout fields first: the fit check below reads them.
    total_ = video.total;
    redundancy_ = video.redundancy;
    last_size_ = video.last_size;
    // The last data packet may be shorter than the others, so it sets the packet size only when it
    // is the whole frame.
    const bool sets_packet_size = !(last_data_packet && video.total != 1);
    if (sets_packet_size && packet.data_length > 0 &&
        (packet.data_length > UINT16_MAX || !fits_buffers(static_cast<uint16_t>(packet.data_length)))) {
        // The fit check needed these fields in place; a refused packet must not leave its layout
        // behind.
        total_ = redundancy_ = last_size_ = 0;
        return V4_STATUS_FRAME_MISMATCH;
    }

    first_packet_us_ = now_us;
    frame_id_ = video.frame_id;
    t0_ = video.t0;
    t1_ = video.t1;
    t2_ = video.t2;
    checksum_ = video.crc;
    server_delay_ = video.server_delay;
    toggle_bit_ = video.buffer_toggle();
    qp_ = video.quantiser();
    high_redundancy_in_use_ = video.high_redundancy();
    // The number of the packet with index 0, modulo 65536: sequence 3 with index 5 gives 65534.
    // The loss queries count from it.
    first_sequence_ = static_cast<uint16_t>(sequence - video.index);
    // Both counters fall only when a packet really arrives. Rebuilding leaves them alone, and
    // check_finished depends on that.
    missing_data_ = data;
    missing_redundancy_ = redundancy_;
    packet_size_ = sets_packet_size ? static_cast<uint16_t>(packet.data_length) : 0;
    if (held) {
        std::memcpy(side_.data(), packet.data, packet.data_length);
        side_length_ = static_cast<uint16_t>(packet.data_length);
    }
    data_states_.assign(data, MISSING);
    redundancy_states_.assign(redundancy_, MISSING);

    if (redundancy_ > 0) {
        // One group for each 256 packets begun: total 256 gives one group, 257 gives two. With
        // total 300 and redundancy 50, each of the two groups gets 125 data and 25 redundancy
        // packets. Remainders go to the first groups, the same split that group_of computes.
        const uint32_t group_count = ((total_ - 1u) >> 8) + 1;
        uint16_t first_data = 0, first_redundancy = 0;
        for (uint32_t g = 0; g < group_count; ++g) {
            fec_group group;
            group.first_data = first_data;
            group.data = static_cast<uint16_t>(data / group_count + (g < data % group_count ? 1 : 0));
            group.first_redundancy = first_redundancy;
            group.redundancy =
                static_cast<uint16_t>(redundancy_ / group_count + (g < redundancy_ % group_count ? 1 : 0));
            first_data += group.data;
            first_redundancy += group.redundancy;
            groups_.push_back(group);
        }
        group_data_received_.assign(group_count, 0);
        group_redundancy_received_.assign(group_count, 0);
        for (const fec_group& group : groups_)
            if (!decodable(group))
                KR_LOG(KR_LOG_WARNING, "Frame %u: a group of %u data and %u redundancy packets cannot be decoded",
                       frame_id_, group.data, group.redundancy);
    }
    return V4_STATUS_PAYLOAD_VALID;
}

// Takes effect once per frame. The caller must have passed the length through fits_buffers, which
// ensures that the last size is not above it; otherwise the padding length below would wrap.
void frame_handler::learn_packet_size(size_t length)
{
    if (packet_size_ != 0 || length == 0 || length > UINT16_MAX)
        return;
    packet_size_ = static_cast<uint16_t>(length);
    ++stored_version_;  // what an incomplete frame can deliver depends on it
    // The last data packet held back for want of the packet size goes to its place now, so
    // that no path (stored, resent or rebuilt packets, extraction) sees its slot empty.
    if (side_length_ > 0) {
        // With 4 data packets of 1000 bytes and 400 held bytes, the slot starts at 3000 and gets
        // 600 zeros behind the data.
        uint8_t* slot = data_.get() + size_t{data_count() - 1u} * packet_size_;
        std::memcpy(slot, side_.data(), side_length_);
        std::memset(slot + side_length_, 0, packet_size_ - side_length_);
        side_length_ = 0;
    }
}

v4_status frame_handler::validate_packet(const v4_video_packet_view& packet)
{
    const v4_video_header& video = packet.video;
    if (check_ranges(video) != V4_STATUS_PAYLOAD_VALID)
        return V4_STATUS_FRAME_MISMATCH;
    // A packet that disagrees with the first one on any of these would be placed or decoded by the
    // wrong layout, so it is refused before anything changes.
    if (video.frame_id != frame_id_ || video.total != total_ || video.redundancy != redundancy_ ||
        video.last_size != last_size_ || video.crc != checksum_)
        return V4_STATUS_FRAME_MISMATCH;
    const bool last_data_packet = video.kind == kKindData && video.index == data_count() - 1;
    // The last data packet is shorter than the others and never gives the packet size.
    if (packet_size_ == 0 && !last_data_packet && packet.data_length > 0) {
        if (packet.data_length > UINT16_MAX || !fits_buffers(static_cast<uint16_t>(packet.data_length)))
            return V4_STATUS_FRAME_MISMATCH;
        learn_packet_size(packet.data_length);
    }
    return check_length(video.index, packet.data_length);
}

void frame_handler::update_timing(bool first_packet, uint64_t now_ns)
{
    if (first_packet) {
        last_packet_ns_ = now_ns;
        return;
    }
    // From here on both the largest gap and the last packet time are frozen, so after a failure
    // report the time-out for an incomplete frame runs from the last packet before that report.
    if (released_ || failed_reported_)
        return;
    if (now_ns > last_packet_ns_)
        largest_gap_ns_ = std::max(largest_gap_ns_, now_ns - last_packet_ns_);
    last_packet_ns_ = now_ns;
}

// Zeros fill the rest of a short packet's slot because the decoder works on whole blocks of
// packet_size_ bytes, and old bytes there would spoil the rebuilt data. While the size is still 0
// only a sole data packet comes here, and it goes to offset 0.
void frame_handler::copy_data(uint16_t index, const uint8_t* data, size_t length)
{
    uint8_t* slot = data_.get() + size_t{index} * packet_size_;
    std::memcpy(slot, data, length);
    if (length < packet_size_)
        std::memset(slot + length, 0, packet_size_ - length);
}

v4_status frame_handler::store_packet(const v4_video_packet_view& packet)
{
    const v4_video_header& video = packet.video;
    const uint16_t data = data_count();
    if (video.kind == kKindData) {
        uint8_t& state = data_states_[video.index];
        if (state == RECEIVED)
            return V4_STATUS_DUPLICATE;
        if (state == REBUILT) {
            // Its bytes are already in place: rebuilt data equals the original.
            ++late_after_rebuild_;
            // Moves the packet from missing to received, as it did arrive after all. The version
            // and the group counts stay as they are: the frame was complete once its rebuilt
            // packets were committed, so no further decoding follows.
            ++received_data_;
            --missing_data_;
            state = RECEIVED;
            return V4_STATUS_DUPLICATE;
        }
        const bool last = video.index == data - 1;
        // start_frame has put these bytes in the side buffer, so the packet is only counted here.
        const bool held = last && side_length_ > 0;
        if (!held) {
            // The last condition refuses a last data packet whose offset is unknown. This happens
            // when the frame was started by an empty packet, so that neither a packet size nor a
            // side copy exists.
            if (packet.data_length == 0 || (!last && packet.data_length > packet_size_) ||
                (last && packet.data_length > last_size_) || (last && packet_size_ == 0 && data != 1))
                return V4_STATUS_NOT_STORED;
            copy_data(video.index, packet.data, packet.data_length);
        }
        ++received_data_;
        --missing_data_;
        state = RECEIVED;
        if (!groups_.empty())
            ++group_data_received_[group_of(video.index, data, static_cast<uint32_t>(groups_.size()))];
    } else if (video.kind == kKindRedundancy) {
        const uint16_t j = video.index - data;
        uint8_t& state = redundancy_states_[j];
        if (state == RECEIVED)
            return V4_STATUS_DUPLICATE;
        if (packet.data_length == 0 || packet.data_length > packet_size_)
            return V4_STATUS_NOT_STORED;
        std::memcpy(redundancy_data_.get() + size_t{j} * packet_size_, packet.data, packet.data_length);
        --missing_redundancy_;
        ++received_redundancy_;
        state = RECEIVED;
        // groups_ cannot be empty here: a redundancy index that passed check_ranges means
        // redundancy_ is at least 1, and start_frame then made the groups.
        ++group_redundancy_received_[group_of(j, redundancy_, static_cast<uint32_t>(groups_.size()))];
    } else {
        return V4_STATUS_PAYLOAD_VALID;
    }
    // Marks the cached pieces as outdated, since the new slot may extend or join runs.
    ++stored_version_;
    complete_if_possible();
    return V4_STATUS_PAYLOAD_VALID;
}

// Resends carry data packets only and do not touch the packet timing. Once the frame is released
// or finished they are turned away, and a frame cannot be started by one.
v4_status frame_handler::add_resent_packet(const v4_resend_packet_view& packet)
{
    if (finished_ || released_ || !started())
        return V4_STATUS_RESEND_NOT_ASSEMBLING;
    const v4_resend_header& resend = packet.resend;
    const uint16_t data = data_count();
    if (resend.frame_id != frame_id_ || resend.index >= data)
        return V4_STATUS_FRAME_MISMATCH;
    const bool last = resend.index == data - 1;
    if (packet_size_ == 0 && !last && packet.data_length > 0) {
        if (packet.data_length > UINT16_MAX || !fits_buffers(static_cast<uint16_t>(packet.data_length)))
            return V4_STATUS_FRAME_MISMATCH;
        learn_packet_size(packet.data_length);
    }
    if (check_length(resend.index, packet.data_length) != V4_STATUS_PAYLOAD_VALID)
        return V4_STATUS_FRAME_MISMATCH;

    uint8_t& state = data_states_[resend.index];
    // A rebuilt packet counts as present too, so its resend is a duplicate and changes no counter.
    if (state != MISSING)
        return V4_STATUS_DUPLICATE_RESEND;
    if (packet.data_length == 0 || (last && packet_size_ == 0 && data != 1))
        return V4_STATUS_NOT_STORED;
    copy_data(resend.index, packet.data, packet.data_length);
    ++received_data_;
    --missing_data_;
    ++resent_received_;
    state = RECEIVED;
    if (!groups_.empty())
        ++group_data_received_[group_of(resend.index, data, static_cast<uint32_t>(groups_.size()))];
    ++stored_version_;
    complete_if_possible();
    return V4_STATUS_PAYLOAD_VALID;
}

void frame_handler::complete_if_possible()
{
    if (all_data_present_)
        return;
    // Tested before recovery, so a frame with all its data never runs the decoder.
    if (received_data_ == data_count()) {
        set_all_data_present();
        return;
    }
    try_recover();
}

size_t frame_handler::ready_length() const
{
    return size_t{data_count() - 1u} * packet_size_ + last_size_;
}

void frame_handler::set_all_data_present()
{
    // A checksum of 0 means no comparison is made. A mismatch is recorded and logged here, but the
    // data stays in place and the frame still counts as complete.
    all_data_present_ = true;
    // The data no longer changes, so the checksum is computed once.
    if (checksum_ != 0 && crc16(data_.get(), ready_length()) != checksum_) {
        checksum_matches_ = false;
        KR_LOG(KR_LOG_WARNING, "Wrong checksum of assembled data!");
    }
}

// ---------------------------------------------------------------------------------------------
// Recovery

// The decoder's rows are bytes: a group of more than 256 packets (T = 512, R = 1 gives 256 data
// packets and one redundancy packet in the first group) cannot be expressed, and its rows would
// wrap round to data rows and hand back the redundancy untouched as rebuilt data.
bool frame_handler::decodable(const fec_group& group)
{
    return size_t{group.data} + group.redundancy <= kCrsMaxBlocks;
}

bool frame_handler::is_recoverable() const
{
    // A stored redundancy packet also guarantees a known packet size, because store_packet refuses
    // redundancy while the size is 0; decode_group needs it for its offsets.
    if (received_redundancy_ == 0)
        return false;
    for (size_t g = 0; g < groups_.size(); ++g) {
        const fec_group& group = groups_[g];
        if (group_data_received_[g] == group.data)
            continue;
        // Redundancy helps only inside its own group: with 120 of 125 data packets received, that
        // group needs 5 of its own redundancy packets, however many the others have. One group
        // short of packets stops the whole attempt.
        if (!decodable(group) || group_data_received_[g] + group_redundancy_received_[g] < group.data)
            return false;
    }
    return true;
}

void frame_handler::try_recover()
{
    if (!is_recoverable())
        return;
    attempt_rebuilt_.clear();
    for (const fec_group& group : groups_) {
        // Such a group has all its data already, or is_recoverable would have refused the frame.
        if (group.redundancy == 0)
            continue;
        if (!decode_group(group)) {
            KR_LOG(KR_LOG_WARNING, "Redundancy decode failed!");
            return;
        }
    }
    // Committed only now that every group succeeded: a failed attempt leaves the states as
    // they were, and the next attempt decodes again from the untouched redundancy packets.
    for (uint16_t index : attempt_rebuilt_) {
        data_states_[index] = REBUILT;
        rebuilt_.push_back(index);
    }
    set_all_data_present();
    // The product is cut to a whole number: 50 data packets give 7 + 1 = 8, so at least 9 must
    // have been rebuilt to count as high use.
    const size_t threshold = static_cast<size_t>(data_count() * kHighRedundancyShare) + 1;
    if (high_redundancy_in_use_ && rebuilt_.size() > threshold)
        high_redundancy_used_ = true;
}

// Rebuilds the group's missing data packets in their own slots of the data buffer: each takes
// a copy of one received redundancy packet, and the decoder turns the copies into the data in
// place. The redundancy buffer is never written, so a later attempt starts from the originals.
bool frame_handler::decode_group(const fec_group& group)
{
    const size_t first_rebuilt = attempt_rebuilt_.size();
    uint16_t next_redundancy = 0;
    for (uint16_t i = 0; i < group.data; ++i) {
        const uint16_t index = group.first_data + i;
        uint8_t* slot = data_.get() + size_t{index} * packet_size_;
        if (data_states_[index] == RECEIVED) {
            // A received packet keeps its own position as its row number, and block i stands for
            // data packet i throughout.
            blocks_[i] = {slot, static_cast<uint8_t>(i)};
            continue;
        }
        while (next_redundancy < group.redundancy &&
               redundancy_states_[group.first_redundancy + next_redundancy] != RECEIVED)
            ++next_redundancy;
        if (next_redundancy == group.redundancy)
            return false;  // not reached: is_recoverable counted enough packets
        const uint16_t j = group.first_redundancy + next_redundancy;
        // If decoding fails, this slot holds useless bytes, but its state is still MISSING, so
        // extraction skips it and an arriving packet overwrites it.
        std::memcpy(slot, redundancy_data_.get() + size_t{j} * packet_size_, packet_size_);
        // Redundancy rows follow the data rows. In a group of 4 data and 2 redundancy packets,
        // with data packet 1 missing and only the second redundancy packet received, block 1 gets
        // row 5. The limit in decodable() keeps the number within a byte.
        blocks_[i] = {slot, static_cast<uint8_t>(group.data + next_redundancy)};
        ++next_redundancy;
        attempt_rebuilt_.push_back(index);
    }
    // Nothing was replaced in this group, so there is nothing to decode.
    if (attempt_rebuilt_.size() == first_rebuilt)
        return true;
    return decode_(group.data, group.redundancy, blocks_.data(), packet_size_) == 0;
}

// ---------------------------------------------------------------------------------------------
// Losses and time-outs

bool frame_handler::mark_ready()
{
    // Returns true once per frame; a frame already released as incomplete is not announced again
    // when its data completes.
    if (released_ || !is_ready())
        return false;
    released_ = true;
    return true;
}

// Returns true when the frame has to be reported as failed. resend_needed is only ever set to true
// here, so the caller must initialise it.
bool frame_handler::update_losses(const stream_state& stream, bool* resend_needed)
{
    if (!started())
        return false;
    const uint16_t data = data_count();
    uint32_t count = 0;
    stream.for_each_lost_in(first_sequence_, total_, [&](uint32_t from, uint32_t to) {
        count += to - from;
        // Continues behind the last index recorded, which keeps missing_ ascending and free of
        // repeats although the same runs are seen on each call. Redundancy indexes are left out,
        // since they cannot be resent.
        const uint32_t next_missing = missing_.empty() ? 0u : missing_.back() + 1u;
        for (uint32_t index = std::max(from, next_missing); index < std::min<uint32_t>(to, data); ++index)
            missing_.push_back(static_cast<uint16_t>(index));
    });
    // Asks for a resend only when the loss count has grown, not on each call that finds the same
    // losses.
    if (count > known_lost_) {
        *resend_needed = true;
        known_lost_ = static_cast<uint16_t>(count);
    }
    // More packets lost than there is redundancy: with 5 redundancy packets, the sixth loss
    // triggers the report. The flag is shared with the time-out report, so a frame fails only
    // once.
    if (count > redundancy_ && !failed_reported_) {
        failed_reported_ = true;
        return true;
    }
    return false;
}

bool frame_handler::check_finished(stream_state& stream)
{
    if (!started() || finished_)
        return false;
    // Rebuilt packets are included: the frame stays open until they arrive late or are known to be
    // lost.
    const uint32_t unreceived = uint32_t{missing_data_} + missing_redundancy_;
    if (unreceived > 0) {
        lost_runs_.clear();
        uint32_t lost = 0;
        stream.for_each_lost_in(first_sequence_, total_, [&](uint32_t from, uint32_t to) {
            lost_runs_.emplace_back(from, to);
            lost += to - from;
        });
        // Each packet not received must be a distinct lost number.
        if (lost < unreceived)
            return false;
        const uint16_t data = data_count();
        size_t run = 0;
        // Walks packets and runs together, which needs the runs in ascending order. With runs 3 to
        // 5 and 9 to 10, ends excluded, an unreceived index 4 is covered, while 6 moves on to the
        // second run, finds it starting later, and keeps the frame open.
        for (uint32_t index = 0; index < total_; ++index) {
            const bool received = index < data ? data_states_[index] == RECEIVED
                                               : redundancy_states_[index - data] == RECEIVED;
            if (received)
                continue;
            while (run < lost_runs_.size() && lost_runs_[run].second <= index)
                ++run;
            if (run == lost_runs_.size() || lost_runs_[run].first > index)
                return false;
        }
    }
    stream.forget_lost_before(first_sequence_, total_);
    finished_ = true;
    return true;
}

bool frame_handler::last_packet_timed_out(uint64_t limit_ns, uint64_t now_ns) const
{
    // The first comparison keeps the unsigned difference from wrapping when now_ns is the earlier
    // time. Silence of exactly limit_ns is not yet a time-out.
    return now_ns > last_packet_ns_ && now_ns - last_packet_ns_ > limit_ns;
}

bool frame_handler::need_failed_to_collect_report_by_timeout(uint64_t limit_ns, uint64_t now_ns)
{
    if (!started() || released_ || finished_ || failed_reported_ || !last_packet_timed_out(limit_ns, now_ns))
        return false;
    KR_LOG(KR_LOG_DEBUG, "Time diff: %lli", static_cast<long long>(now_ns - last_packet_ns_));
    failed_reported_ = true;
    return true;
}

void frame_handler::release_incomplete()
{
    released_ = true;
    released_incomplete_ = true;
}

bool frame_handler::need_incomplete_frame_ready_report(nalu_parser& parser, uint64_t limit_ns, uint64_t now_ns)
{
    // frame_length comes last because it may have to parse the stored data. A zero length means
    // nothing can be delivered, so the frame is not released and a later call can try again.
    if (!started() || released_ || !last_packet_timed_out(limit_ns, now_ns) || frame_length(parser) == 0)
        return false;
    KR_LOG(KR_LOG_DEBUG, "Time diff: %lli", static_cast<long long>(now_ns - last_packet_ns_));
    release_incomplete();
    return true;
}

bool frame_handler::release_if_older(nalu_parser& parser, uint32_t newer_frame_id)
{
    // The ids are compared as plain numbers, and a frame with the same id is not older.
    if (!started() || released_ || frame_id_ >= newer_frame_id || frame_length(parser) == 0)
        return false;
    release_incomplete();
    return true;
}

// Hands out each index once: with 8 recorded and 5 reported before, the count is 3 and the pointer
// leads to the sixth. It points into missing_, so it must be used before reset() clears the list.
const uint16_t* frame_handler::take_new_missing_indexes(size_t* count)
{
    const size_t from = missing_reported_;
    *count = missing_.size() - from;
    missing_reported_ = missing_.size();
    return missing_.data() + from;
}

// ---------------------------------------------------------------------------------------------
// Delivery

void frame_handler::build_extraction(nalu_parser& parser)
{
    pieces_.clear();
    pieces_length_ = 0;
    // Set before the early return, so that an empty result is cached as well.
    pieces_version_ = stored_version_;
    // With the packet size unknown no slot is in place yet: nothing can be delivered.
    if (packet_size_ == 0)
        return;
    const uint16_t data = data_count();
    uint32_t index = 0;
    while (index < data) {
        if (data_states_[index] == MISSING) {
            ++index;
            continue;
        }
        const uint32_t run_first = index;
        while (index < data && data_states_[index] != MISSING)
            ++index;
        const uint32_t run_last = index - 1;
        // With 4 data packets of 1000 bytes, the last one 400, and packet 2 missing, the runs are
        // 0 to 1 at offset 0 with 2000 bytes and 3 alone at offset 3000 with 400. Only the last
        // data packet uses last_size_, which leaves its padding out.
        const size_t offset = size_t{run_first} * packet_size_;
        const size_t length = size_t{run_last - run_first} * packet_size_ +
                              (run_last == data - 1u ? last_size_ : packet_size_);
        nal_units_info info;
        parser.decode_nal_units(data_.get() + offset, length, &info);
        if (info.length > 0) {
            pieces_.push_back({offset + static_cast<size_t>(info.first_offset), static_cast<size_t>(info.length)});
            pieces_length_ += static_cast<size_t>(info.length);
        }
    }
    // The decoder expects the stream to open with a four-byte start code.
    if (!pieces_.empty() && data_[pieces_.front().offset + 2] == 1)
        ++pieces_length_;
}

size_t frame_handler::extraction_length(nalu_parser& parser)
{
    // Parses again only when the stored data has changed; repeated length queries and the copy
    // that follows share one result.
    if (pieces_version_ != stored_version_)
        build_extraction(parser);
    return pieces_length_;
}

size_t frame_handler::frame_length(nalu_parser& parser)
{
    if (!started())
        return 0;
    return is_ready() ? ready_length() : extraction_length(parser);
}

size_t frame_handler::copy_frame(nalu_parser& parser, uint8_t* destination, size_t capacity)
{
    const size_t length = frame_length(parser);
    // An undersized or null destination gets nothing at all, not a shortened frame.
    if (length == 0 || length > capacity || destination == nullptr)
        return 0;
    if (is_ready()) {
        std::memcpy(destination, data_.get(), length);
        return length;
    }
    size_t written = 0;
    // frame_length has just brought pieces_ up to date, and a length above 0 means there is a
    // first piece. A 1 in its third byte marks the three-byte start code; the zero put in front is
    // already counted in length, so the capacity check covers it.
    if (length > 0 && data_[pieces_.front().offset + 2] == 1)
        destination[written++] = 0;
    for (const piece& p : pieces_) {
        std::memcpy(destination + written, data_.get() + p.offset, p.length);
        written += p.length;
    }
    return written;
}

// An incomplete frame answers false even if an IDR unit is among its stored packets.
bool frame_handler::contains_idr(nalu_parser& parser) const
{
    if (!is_ready())
        return false;
    nal_units_info info;
    info.log_flags = nal_units_info::LOG_SPS | nal_units_info::LOG_PPS | nal_units_info::LOG_IDR;
    parser.decode_nal_units(data_.get(), ready_length(), &info);
    return info.idr != 0;
}
