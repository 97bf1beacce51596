/*
 * Records when video frames pass the stages of the media path and saves the result as a text
 * table. Hooks store a time under a frame id in a fixed ring of slots, where newer frames replace
 * old ones. Conversion and presentation do not know the frame id, so the decoder's recent pictures
 * are kept in a short history and matched by time; a conversion then names the frame that the next
 * presentation belongs to. The process-wide instance exists only when an environment variable
 * names an output file.
 */
#include "media_timeline/frame_timeline.h"

#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "logger/logger.h"

namespace kr_media {

namespace {

constexpr const char* kTimelineFileVariable = "KR_MEDIA_TIMELINE_FILE";
constexpr const char* kHeader = "frame_id arrived assembled handed decoded converted presented";

// Doubles from 1 until the value is reached: 5 gives 8, 1024 stays 1024, and 0 or 1 gives 1.
size_t power_of_two_at_least(size_t value)
{
    size_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

struct active_recording {
    std::string path;
    std::unique_ptr<frame_timeline> timeline;

    active_recording()
    {
        const char* file = std::getenv(kTimelineFileVariable);
        // An unset or empty variable leaves timeline null, which is how callers see that recording
        // is off.
        if (file == nullptr || *file == '\0')
            return;
        path = file;
        timeline = std::make_unique<frame_timeline>();
    }
};

active_recording& recording()
{
    // Never destroyed: hooks on threads that outlive main's statics may still reach it.
    static active_recording* instance = new active_recording();
    return *instance;
}

}  // namespace

// The mask is one less than the slot count, so a bitwise AND can replace a modulo: capacity 1000
// gives 1024 slots and mask 1023, and capacity 0 gives one slot. mask_ must stay declared before
// slots_, whose size is computed from it.
frame_timeline::frame_timeline(size_t capacity)
    : mask_(power_of_two_at_least(std::max<size_t>(capacity, 1)) - 1), slots_(new slot[mask_ + 1])
{
}

uint64_t frame_timeline::now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

void frame_timeline::mark(frame_stage stage, uint32_t frame_id, uint64_t at_ns)
{
    mark_key(stage, key_of(frame_id), at_ns);
}

void frame_timeline::mark_key(frame_stage stage, uint64_t key, uint64_t at_ns)
{
    // The low bits of the frame id pick the slot. With 65536 slots, frame 70000 lands in slot
    // 4464, the one frame 4464 used before.
    slot& target = slots_[key & mask_];
    if (target.key.load(std::memory_order_relaxed) != key) {
        // The first stage seen of this frame takes the slot over from a frame long gone.
        for (auto& time : target.at)
            time.store(0, std::memory_order_relaxed);
        target.key.store(key, std::memory_order_relaxed);
    }
    target.at[static_cast<size_t>(stage)].store(at_ns, std::memory_order_relaxed);
}

// Fills the history entry before publishing the new count with release order. A reader that loads
// this count with acquire order therefore sees the entry's key and time as well.
void frame_timeline::picture_decoded(uint32_t frame_id, uint64_t now)
{
    mark(frame_stage::decoded, frame_id, now);
    const uint64_t count = decoded_count_.load(std::memory_order_relaxed);
    decoded_picture& entry = decoded_[count % kPictureHistory];
    entry.key.store(key_of(frame_id), std::memory_order_relaxed);
    entry.at_ns.store(now, std::memory_order_relaxed);
    decoded_count_.store(count + 1, std::memory_order_release);
}

// Walks back from the newest picture to the first one decoded no later than the take. With
// pictures decoded at 100, 117 and 133 and a take at 120, it skips 133 and returns the frame of
// 117. If the pictures examined, at most four, are all later than the take, there is no match.
uint64_t frame_timeline::picture_at(uint64_t taken_ns) const
{
    const uint64_t count = decoded_count_.load(std::memory_order_acquire);
    // The writer may be filling the entry after the newest while we read: half the history
    // is never touched by it before it has decoded that many more pictures.
    for (uint64_t back = 1; back <= std::min<uint64_t>(count, kPictureHistory / 2); ++back) {
        const decoded_picture& entry = decoded_[(count - back) % kPictureHistory];
        if (entry.at_ns.load(std::memory_order_relaxed) <= taken_ns)
            return entry.key.load(std::memory_order_relaxed);
    }
    return kNoFrame;
}

void frame_timeline::picture_converted(uint64_t taken_ns)
{
    const uint64_t key = picture_at(taken_ns);
    // Drawing the same picture again keeps its first conversion time and does not arm another
    // presentation.
    if (key == kNoFrame || key == last_converted_)
        return;
    mark_key(frame_stage::converted, key, now_ns());
    last_converted_ = key;
    // Replaces a converted frame that was not presented yet; that frame keeps 0 as its presented
    // time.
    awaiting_present_ = key;
}

void frame_timeline::picture_presented()
{
    if (awaiting_present_ == kNoFrame)
        return;
    mark_key(frame_stage::presented, awaiting_present_, now_ns());
    // Cleared so that presenting the same back buffer again does not overwrite the first
    // presentation time.
    awaiting_present_ = kNoFrame;
}

// Copies the used slots without stopping the writers, so a stage marked during the scan may or may
// not show up in the result.
std::vector<frame_times> frame_timeline::times() const
{
    std::vector<frame_times> frames;
    for (size_t i = 0; i <= mask_; ++i) {
        const slot& source = slots_[i];
        const uint64_t key = source.key.load(std::memory_order_relaxed);
        if (key == kNoFrame)
            continue;
        frame_times frame;
        // The cast drops the marker bit above the low 32 bits and leaves the plain frame id.
        frame.frame_id = static_cast<uint32_t>(key);
        for (size_t stage = 0; stage < kFrameStages; ++stage)
            frame.at[stage] = source.at[stage].load(std::memory_order_relaxed);
        frames.push_back(frame);
    }
    // Slot order is the id modulo the capacity, not the id itself: with 65536 slots, frame 65537
    // sits in slot 1, ahead of frame 3.
    std::sort(frames.begin(), frames.end(),
              [](const frame_times& a, const frame_times& b) { return a.frame_id < b.frame_id; });
    return frames;
}

bool frame_timeline::write(const std::string& path) const
{
    std::ofstream out(path, std::ios::trunc);
    if (!out)
        return false;
    out << kHeader << '\n';
    for (const frame_times& frame : times()) {
        out << frame.frame_id;
        for (uint64_t time : frame.at)
            out << ' ' << time;
        out << '\n';
    }
    // Flushed before the state is tested, so an error in writing the buffered rest, such as a full
    // disk, also returns false.
    out.flush();
    return bool(out);
}

// Strict on purpose of the format: the header must match exactly, and one bad line discards the
// frames already read. A file with just the header also gives an empty result.
std::vector<frame_times> frame_timeline::read(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return {};
    std::vector<frame_times> frames;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        frame_times frame;
        fields >> frame.frame_id;
        for (uint64_t& time : frame.at)
            fields >> time;
        std::string rest;
        // A good line holds exactly seven numbers. Six make the last extraction fail, and an
        // eighth word is caught by the extra read into rest.
        if (fields.fail() || (fields >> rest))
            return {};
        frames.push_back(frame);
    }
    return frames;
}

frame_timeline* active_frame_timeline()
{
    return recording().timeline.get();
}

// Each call replaces the file with the timeline's current contents. A failure is logged and does
// not reach the caller.
void write_active_frame_timeline()
{
    const active_recording& active = recording();
    if (!active.timeline)
        return;
    if (!active.timeline->write(active.path))
        KR_LOG(KR_LOG_WARNING, "Cannot write the frame timeline to %s", active.path.c_str());
}

}  // namespace kr_media
