/*
 * Looks up a triangle by hash and then by full key, and copies its stored result only if the
 * target still holds the stored starting pixels. On a miss the caller brackets its own drawing
 * with Before and After, which fill one pending entry and then file it. A list owns the entries in
 * order of filing, and a multimap of iterators into it finds them, so both must change together.
 */
#include "d3d9/drawn_triangles.h"

#include <cstring>

namespace d3d9 {
namespace {

// The pixels kept at most, before and after together; a GUI screen's glyphs and sprites need a
// few megabytes.
constexpr size_t kKeptBytes = size_t(16) << 20;

}  // namespace

size_t DrawnTriangles::Hash(const Key& key)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint32_t word : key.words)
        hash = (hash ^ word) * 1099511628211ull;
    return size_t(hash);
}

void DrawnTriangles::Copy(const Box& box, const Surface& target, std::vector<uint8_t>* rows)
{
    // Box corners are inclusive: x0 = 2 and x1 = 4 give 3 pixels, 12 bytes a row.
    const size_t row_bytes = size_t(box.x1 - box.x0 + 1) * 4;
    rows->resize(row_bytes * size_t(box.y1 - box.y0 + 1));
    const uint8_t* pixels = target.data();
    for (int y = box.y0; y <= box.y1; ++y)
        std::memcpy(rows->data() + size_t(y - box.y0) * row_bytes,
                    pixels + size_t(y) * size_t(target.pitch()) + size_t(box.x0) * 4, row_bytes);
}

// The stored box is not compared, so equal keys must come with boxes of equal size.
bool DrawnTriangles::Replay(const Key& key, const Box& box, Surface& target)
{
    const size_t hash = Hash(key);
    const auto [first, end] = by_hash_.equal_range(hash);
    for (auto match = first; match != end; ++match) {
        const Entry& entry = *match->second;
        if (!(entry.key == key))
            continue;
        const size_t row_bytes = size_t(box.x1 - box.x0 + 1) * 4;
        uint8_t* pixels = target.data();
        // Every row is compared before any is written, so a mismatch leaves the target untouched.
        // After keeps one entry per key, so the search can end there.
        for (int y = box.y0; y <= box.y1; ++y)
            if (std::memcmp(entry.before.data() + size_t(y - box.y0) * row_bytes,
                            pixels + size_t(y) * size_t(target.pitch()) + size_t(box.x0) * 4, row_bytes) != 0)
                return false;
        for (int y = box.y0; y <= box.y1; ++y)
            std::memcpy(pixels + size_t(y) * size_t(target.pitch()) + size_t(box.x0) * 4,
                        entry.after.data() + size_t(y - box.y0) * row_bytes, row_bytes);
        return true;
    }
    return false;
}

void DrawnTriangles::Before(const Key& key, const Box& box, Surface& target)
{
    pending_.key = key;
    pending_.hash = Hash(key);
    pending_.box = box;
    Copy(box, target, &pending_.before);
    drawing_ = true;
}

void DrawnTriangles::After(Surface& target)
{
    if (!drawing_)
        return;
    drawing_ = false;
    // A triangle drawn over other pixels than last time replaces what was kept of it.
    const auto [first, end] = by_hash_.equal_range(pending_.hash);
    for (auto match = first; match != end; ++match) {
        if (match->second->key == pending_.key) {
            // Forget erases the map node that match points to, so the loop must not advance it.
            Forget(match->second);
            break;
        }
    }
    Copy(pending_.box, target, &pending_.after);
    bytes_ += pending_.before.size() + pending_.after.size();
    entries_.push_back(std::move(pending_));
    pending_ = Entry{};
    by_hash_.emplace(entries_.back().hash, std::prev(entries_.end()));
    // Evicts by age of filing; a replay does not renew an entry. The newest stays even if it alone
    // exceeds the limit.
    while (bytes_ > kKeptBytes && entries_.size() > 1)
        Forget(entries_.begin());
}

void DrawnTriangles::Forget(std::list<Entry>::iterator entry)
{
    const auto [first, end] = by_hash_.equal_range(entry->hash);
    for (auto match = first; match != end; ++match) {
        // Compares iterators, not hashes, since different keys can share a hash.
        if (match->second == entry) {
            by_hash_.erase(match);
            break;
        }
    }
    bytes_ -= entry->before.size() + entry->after.size();
    entries_.erase(entry);
}

}  // namespace d3d9
