#pragma once
// When each video frame passed each stage of the client's media path, for measuring the path
// as a whole: the arrival of the last packet the frame needed (received, or the one that made
// its recovery possible), assembly complete, handed to the decoder, decoded, its picture
// converted (into the video surface, then scaled into the back buffer), and presented. Off unless a run asks for it
// (KR_MEDIA_TIMELINE_FILE names the file written at the end of the session); when off, every
// hook costs one load of a pointer that is null.
//
// Threading: mark and picture_decoded on the stage's own thread (the "Video service" thread,
// the "Video decode service" thread); picture_converted and picture_presented on the player
// thread only. A frame's stages follow each other through the media path's own hand-overs, so
// no two threads write one frame's slot at the same time; every field is a relaxed atomic so
// that a read of the whole timeline (times, write) is safe at any time. Nothing takes a lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr_media {

enum class frame_stage : uint8_t {
    arrived = 0,  // the last packet the frame needed was taken from the socket
    assembled,    // the frame is whole (recovered where needed) and ready for the decoder
    handed,       // handed to the decoder
    decoded,      // the decoder produced its picture
    converted,    // its picture was taken into the video surface and drawn into the back buffer
    presented,    // the back buffer showing it was presented
};
constexpr size_t kFrameStages = 6;

// The stages of one frame in nanoseconds of the monotonic clock; 0 for a stage not reached.
struct frame_times {
    uint32_t frame_id = 0;
    std::array<uint64_t, kFrameStages> at{};

    uint64_t operator[](frame_stage stage) const { return at[static_cast<size_t>(stage)]; }
};

class frame_timeline {
public:
    // At 60 frames per second this keeps the newest 18 minutes.
    static constexpr size_t kDefaultCapacity = size_t{1} << 16;

    // capacity: frames kept, rounded up to a power of two; a newer frame takes over the slot of
    // the frame `capacity` ids before it.
    explicit frame_timeline(size_t capacity = kDefaultCapacity);

    // CLOCK_MONOTONIC in nanoseconds: comparable across the processes of one machine.
    static uint64_t now_ns();

    void mark(frame_stage stage, uint32_t frame_id, uint64_t at_ns);
    void mark(frame_stage stage, uint32_t frame_id) { mark(stage, frame_id, now_ns()); }

    // Decode thread: frame_id's picture is now the decoder's newest (marks it decoded). Pictures
    // carry no frame id of their own: a conversion is the frame's whose picture was the newest
    // when the conversion took it.
    void picture_decoded(uint32_t frame_id, uint64_t at_ns);
    void picture_decoded(uint32_t frame_id) { picture_decoded(frame_id, now_ns()); }
    // Player thread: the picture taken at taken_ns (the newest decoded by then) is now drawn
    // into the back buffer. A first conversion can outlast the next decode, so the frame is
    // found by the time of the take, not by what is newest now.
    void picture_converted(uint64_t taken_ns);
    // Player thread: the back buffer with the last converted picture was presented.
    void picture_presented();

    // The frames recorded, by frame id.
    std::vector<frame_times> times() const;
    // One line per frame: the frame id, then the six stage times; false when it cannot write.
    bool write(const std::string& path) const;
    // What write wrote; empty when the file is missing or malformed.
    static std::vector<frame_times> read(const std::string& path);

private:
    static constexpr uint64_t kNoFrame = 0;
    // A slot's key: the frame id with a bit above it, so that frame 0 differs from an empty slot.
    static uint64_t key_of(uint32_t frame_id) { return (uint64_t{1} << 32) | frame_id; }

    struct slot {
        std::atomic<uint64_t> key{kNoFrame};
        std::array<std::atomic<uint64_t>, kFrameStages> at{};
    };

    void mark_key(frame_stage stage, uint64_t key, uint64_t at_ns);

    // The last decoded pictures, newest at (decoded_count_ - 1) % kPictureHistory; written by the
    // decode thread only.
    static constexpr size_t kPictureHistory = 8;
    struct decoded_picture {
        std::atomic<uint64_t> key{kNoFrame};
        std::atomic<uint64_t> at_ns{0};
    };
    // The newest picture decoded at or before taken_ns; kNoFrame when none.
    uint64_t picture_at(uint64_t taken_ns) const;

    const size_t mask_;
    std::unique_ptr<slot[]> slots_;
    std::array<decoded_picture, kPictureHistory> decoded_;
    std::atomic<uint64_t> decoded_count_{0};
    uint64_t last_converted_ = kNoFrame;        // player thread
    uint64_t awaiting_present_ = kNoFrame;      // player thread
};

// The timeline of this process when KR_MEDIA_TIMELINE_FILE named a file, else null; the
// variable is read once, at the first call. Any thread.
frame_timeline* active_frame_timeline();
// Writes the active timeline to its file (the whole timeline so far); nothing when recording is
// off. Called when a session's media stops.
void write_active_frame_timeline();

}  // namespace kr_media
