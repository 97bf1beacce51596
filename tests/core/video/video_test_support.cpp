/*
 * Supplies both ends of a video test: the frame bytes to expect, a child process that plays the
 * sending script, and a decoder output that records its calls. Script goes in on the child's
 * command line and its report lines come back through `wait_line`, the one place that reads them.
 * The output's records sit in a shared struct under one mutex, so a test can read them while
 * another thread decodes.
 */
#include "video_test_support.h"

#include <algorithm>

namespace video_test {

std::vector<uint8_t> peer_frame(uint32_t id, size_t size, bool idr)
{
    std::vector<uint8_t> bytes = {0, 0, 0, 1, static_cast<uint8_t>(idr ? 0x65 : 0x41)};
    // The remainder plus 1 stays within 1 to 255, so the filler never holds a zero that could form
    // another start code; frame 1 begins with 31 % 255 + 1 = 32.
    for (size_t i = 0; bytes.size() < size; ++i)
        bytes.push_back(static_cast<uint8_t>((id * 31 + i * 7) % 255 + 1));
    // Only matters for sizes below 5, where the header itself is cut short.
    bytes.resize(size);
    return bytes;
}

VideoPeer::VideoPeer(const std::string& script_json, double linger_seconds)
    : process_({kPeerPython, peers_dir() + "/video_peer.py", "--stream-id", std::to_string(kStreamId), "--script",
                script_json, "--linger", std::to_string(linger_seconds)})
{
    port_ = static_cast<uint16_t>(process_.read_port());
}

bool VideoPeer::wait_line(const std::string& prefix, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Lines read during earlier waits count too and are never used up, so waits may come in
        // any order.
        if (std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        std::optional<std::string> line = process_.read_line(left);
        if (!line)
            return false;
        lines_.push_back(*line);
    }
}

size_t VideoPeer::count_lines(const std::string& prefix) const
{
    // Sees only what `wait_line` has read so far; wait for a later line, such as DONE, before
    // relying on a count.
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(),
                                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

bool RecordingVideoOutput::decode(const uint8_t* data, uint32_t size)
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->in_gate = true;
    shared_->changed.notify_all();
    // Bounded, so a fault shows as a failed test rather than a hang.
    shared_->changed.wait_for(lock, std::chrono::seconds(20), [this] { return shared_->gate_open; });
    shared_->in_gate = false;
    // Zero-based index of this unit, taken before it is added: `failing = {1}` fails the second
    // decode, which is still recorded.
    const size_t position = shared_->decoded.size();
    shared_->decoded.emplace_back(data, data + size);
    shared_->changed.notify_all();
    return std::find(shared_->failing.begin(), shared_->failing.end(), position) == shared_->failing.end();
}

bool RecordingVideoOutput::reset_decoder()
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->resets_before.push_back(shared_->decoded.size());
    shared_->in_reset = true;
    shared_->changed.notify_all();
    // The player thread rebuilds the decoder on its next frame; here nobody does, so the wait
    // ends at its bound, as the platform's does.
    shared_->changed.wait_for(lock, shared_->reset_wait, [] { return false; });
    shared_->in_reset = false;
    shared_->changed.notify_all();
    return true;
}

void RecordingVideoOutput::set_decoding_active(bool active)
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->active.push_back(active);
}

void RecordingVideoOutput::draw(kr_video_draw_info* info)
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->draws;
    if (info != nullptr)
        info->new_picture = 1;
}

}  // namespace video_test
