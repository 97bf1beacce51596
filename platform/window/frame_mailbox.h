#pragma once
// Where the graphics layer's finished frames wait for the UI thread: the player thread presents
// into it (d3d9::PresentTarget), the UI thread takes the newest frame and shows it. Frames that
// the UI thread has not taken yet are replaced, never queued. Three buffers go round (the back
// buffer, the waiting frame, the shown frame) when frames are presented by exchange. A frame equal
// to the newest one handed over is not handed over again: a screen that stands still costs the
// UI thread nothing.
//
// Threads: PresentFrame, PresentDiscardedFrame, GetClientSize and IsVisible on the player thread;
// set_client_size, set_visible, take_newest and shown on the UI thread; set_arrival_listener before the player thread presents.
// One lock guards the waiting frame and the shown frame's replacement (the player thread reads
// the shown frame under it; the UI thread, its only writer, reads it without); the size and the visibility are atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "d3d9/d3d9.h"

namespace kr_window {

struct Frame {
    std::vector<uint8_t> pixels;  // X8R8G8B8 rows without padding
    int width = 0;
    int height = 0;
};

class FrameMailbox final : public d3d9::PresentTarget {
public:
    // d3d9::PresentTarget
    void GetClientSize(int* width, int* height) const override;
    bool IsVisible() const override { return visible_.load(); }
    void PresentFrame(const d3d9::FrameView& frame) override;
    // Takes the rows by exchange with the frame waiting for the UI thread (or the one it gave
    // back): the presented picture is never copied on the player thread.
    void PresentDiscardedFrame(std::vector<uint8_t>& rows, int width, int height) override;

    // Called on the presenting thread, outside the lock, when a frame starts waiting while none
    // waited: once for any number of frames the UI thread has not taken yet, so a waiting UI
    // thread can be woken without flooding its queue. Set before frames are presented.
    void set_arrival_listener(std::function<void()> listener) { arrival_listener_ = std::move(listener); }
    void set_client_size(int width, int height);
    void set_visible(bool visible) { visible_ = visible; }
    // True when a frame arrived since the last take: it becomes the shown one.
    bool take_newest();
    // The frame taken last (empty before the first); unchanged until the next take_newest.
    const Frame& shown() const { return shown_; }
    // Frames handed over to the UI thread.
    uint64_t presented_count() const { return presented_.load(); }

private:
    // With the lock held: whether the rows equal the newest frame handed over.
    bool sameAsNewest(const uint8_t* pixels, int pitch, int width, int height) const;
    // With the lock held: the frame just stored waits; true when the listener is to be told.
    bool markWaiting();

    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<bool> visible_{true};
    std::atomic<uint64_t> presented_{0};
    std::mutex lock_;
    Frame waiting_;
    bool has_waiting_ = false;
    Frame shown_;
    std::function<void()> arrival_listener_;
};

}  // namespace kr_window
