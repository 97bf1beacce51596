#pragma once
// Where the graphics layer's finished frames wait for the UI thread: the player thread presents
// into it (d3d9::PresentTarget), the UI thread takes the newest frame and shows it. Frames that
// the UI thread has not taken yet are replaced, never queued. Three buffers go round (the back
// buffer, the waiting frame, the shown frame) when frames are presented by exchange.
//
// Threads: PresentFrame, PresentDiscardedFrame and GetClientSize on the player thread; set_client_size and
// take_newest on the UI thread; set_arrival_listener before the player thread presents. One lock
// guards the frame; the size is atomic.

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
    void PresentFrame(const d3d9::FrameView& frame) override;
    // Takes the rows by exchange with the frame waiting for the UI thread (or the one it gave
    // back): the presented picture is never copied on the player thread.
    void PresentDiscardedFrame(std::vector<uint8_t>& rows, int width, int height) override;

    // Called on the presenting thread, outside the lock, when a frame starts waiting while none
    // waited: once for any number of frames the UI thread has not taken yet, so a waiting UI
    // thread can be woken without flooding its queue. Set before frames are presented.
    void set_arrival_listener(std::function<void()> listener) { arrival_listener_ = std::move(listener); }
    void set_client_size(int width, int height);
    // True and the newest frame in frame (its buffer swapped in) when one arrived since the
    // last take.
    bool take_newest(Frame& frame);
    uint64_t presented_count() const { return presented_.load(); }

private:
    // With the lock held: the frame just stored waits; true when the listener is to be told.
    bool markWaiting();

    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<uint64_t> presented_{0};
    std::mutex lock_;
    Frame waiting_;
    bool has_waiting_ = false;
    std::function<void()> arrival_listener_;
};

}  // namespace kr_window
