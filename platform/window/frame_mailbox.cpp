/*
 * Passes the newest frame from the code that presents to the code that shows. A presented frame
 * goes into waiting_, replacing one not yet taken, and take_newest swaps it into shown_. A frame
 * equal to the newest one is dropped without being counted or announced. lock_ guards these
 * exchanges, while the listener is called after it is released.
 */
#include "window/frame_mailbox.h"

#include <cstring>

namespace kr_window {

void FrameMailbox::GetClientSize(int* width, int* height) const
{
    *width = width_.load();
    *height = height_.load();
}

void FrameMailbox::set_client_size(int width, int height)
{
    width_ = width;
    height_ = height;
}

void FrameMailbox::PresentFrame(const d3d9::FrameView& frame)
{
    // A pitch larger than the row is allowed. The copy below drops the padding: with width 2 and
    // pitch 12, row 1 is read at offset 12 and stored at offset 8.
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || frame.pitch < frame.width * 4)
        return;
    const size_t row_bytes = static_cast<size_t>(frame.width) * 4;
    bool arrived = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (sameAsNewest(frame.pixels, frame.pitch, frame.width, frame.height))
            return;
        waiting_.pixels.resize(row_bytes * static_cast<size_t>(frame.height));
        for (int row = 0; row < frame.height; ++row)
            std::memcpy(waiting_.pixels.data() + row_bytes * static_cast<size_t>(row),
                        frame.pixels + static_cast<size_t>(frame.pitch) * static_cast<size_t>(row), row_bytes);
        waiting_.width = frame.width;
        waiting_.height = frame.height;
        arrived = markWaiting();
    }
    // Called outside the lock, so that a listener may call take_newest without deadlock.
    if (arrived)
        arrival_listener_();
}

// Takes the caller's buffer by swapping instead of copying, so afterwards rows holds other pixels.
// For a 2 x 2 frame, 16 bytes are swapped, 20 are copied from and 12 are ignored.
void FrameMailbox::PresentDiscardedFrame(std::vector<uint8_t>& rows, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t frame_size = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
    if (rows.size() != frame_size) {
        // Not exactly the frame's rows: copied when they hold it, else ignored.
        if (rows.size() > frame_size)
            PresentFrame({rows.data(), width * 4, width, height});
        return;
    }
    const size_t size = rows.size();
    bool arrived = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (sameAsNewest(rows.data(), width * 4, width, height))
            return;
        std::swap(waiting_.pixels, rows);
        waiting_.width = width;
        waiting_.height = height;
        arrived = markWaiting();
    }
    if (arrived)
        arrival_listener_();
    // The buffer given back held an older frame, or nothing yet: only its size matters.
    if (rows.size() != size)
        rows.resize(size);
}

bool FrameMailbox::sameAsNewest(const uint8_t* pixels, int pitch, int width, int height) const
{
    // A waiting frame is newer than the shown one; comparing with shown_ then would drop a return
    // to the shown picture and leave the outdated frame waiting.
    const Frame& newest = has_waiting_ ? waiting_ : shown_;
    if (newest.width != width || newest.height != height)
        return false;
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (int row = 0; row < height; ++row)
        if (std::memcmp(newest.pixels.data() + row_bytes * static_cast<size_t>(row),
                        pixels + static_cast<size_t>(pitch) * static_cast<size_t>(row), row_bytes) != 0)
            return false;
    return true;
}

bool FrameMailbox::markWaiting()
{
    // Call with lock_ held. Only the step from empty to waiting is announced: two frames before a
    // take give one call to the listener, but both count in presented_.
    const bool arrived = !has_waiting_ && arrival_listener_;
    has_waiting_ = true;
    ++presented_;
    return arrived;
}

bool FrameMailbox::take_newest()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!has_waiting_)
        return false;
    // The swap hands the old shown buffer to waiting_, where the next frame reuses its memory; its
    // stale pixels are not compared, as has_waiting_ is cleared.
    std::swap(shown_, waiting_);
    has_waiting_ = false;
    return true;
}

}  // namespace kr_window
