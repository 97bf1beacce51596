#pragma once
// The pixels small textured triangles left behind, kept so that a triangle drawn again over the
// same pixels (the glyphs and sprites of a GUI screen that stands still, frame after frame)
// costs a comparison and a copy instead of its shading. A triangle's pixels follow from its
// corners as placed on the target, the texture's contents, the stage, sampler and blend states
// and the pixels it is drawn over; the key holds all of these but the last, which is compared
// in full, so a replay writes exactly the bytes the drawing would.
//
// Threads: the player thread, which draws.

#include <array>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "d3d9/d3d9.h"

namespace d3d9 {

class DrawnTriangles {
public:
    // Everything but the target's pixels that a triangle's pixels follow from, as plain words.
    struct Key {
        std::array<uint32_t, 48> words{};
        bool operator==(const Key& other) const { return words == other.words; }
    };
    // The rectangle of target pixels the triangle may change (its clipped bounding box).
    struct Box {
        int x0, y0, x1, y1;
    };

    // Triangles whose box holds more pixels than this are not kept.
    static constexpr int kLargestBox = 16384;

    // When a triangle of this key was drawn over the pixels the box holds now, writes the pixels
    // it left and answers true.
    bool Replay(const Key& key, const Box& box, Surface& target);
    // Before and after drawing a triangle that was not replayed: what the box holds.
    void Before(const Key& key, const Box& box, Surface& target);
    void After(Surface& target);

private:
    struct Entry {
        Key key;
        size_t hash;
        Box box;
        std::vector<uint8_t> before, after;  // the box's rows, without padding
    };
    static size_t Hash(const Key& key);
    static void Copy(const Box& box, const Surface& target, std::vector<uint8_t>* rows);
    void Forget(std::list<Entry>::iterator entry);

    std::list<Entry> entries_;  // oldest first
    std::unordered_multimap<size_t, std::list<Entry>::iterator> by_hash_;
    size_t bytes_ = 0;
    Entry pending_{};
    bool drawing_ = false;
};

}  // namespace d3d9
