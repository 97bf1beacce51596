#pragma once
// Bounds-checked little- and big-endian reading and writing of network bytes. Packet structs are parsed
// and built only through these two cursors. A cursor that runs out of room fails: every later
// read gives 0 and every later write is dropped, and ok() stays false, so a caller may read a
// whole struct and check once. Not thread-safe; one cursor per packet.

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    bool ok() const { return ok_; }
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }

    uint8_t u8() { return static_cast<uint8_t>(little_endian(1)); }
    uint16_t u16le() { return static_cast<uint16_t>(little_endian(2)); }
    uint32_t u32le() { return static_cast<uint32_t>(little_endian(4)); }
    uint64_t u64le() { return little_endian(8); }
    uint16_t u16be() { return static_cast<uint16_t>(big_endian(2)); }
    uint32_t u32be() { return static_cast<uint32_t>(big_endian(4)); }
    uint64_t u64be() { return big_endian(8); }
    double f64le()
    {
        const uint64_t bits = u64le();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A view of the next n bytes (valid as long as the underlying buffer), null on failure.
    const uint8_t* bytes(size_t n)
    {
        if (!take(n))
            return nullptr;
        return data_ + position_ - n;
    }

private:
    bool take(size_t n)
    {
        if (!ok_ || n > remaining()) {
            ok_ = false;
            return false;
        }
        position_ += n;
        return true;
    }

    uint64_t little_endian(size_t n)
    {
        if (!take(n))
            return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < n; ++i)
            value |= static_cast<uint64_t>(data_[position_ - n + i]) << (8 * i);
        return value;
    }

    uint64_t big_endian(size_t n)
    {
        if (!take(n))
            return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < n; ++i)
            value = (value << 8) | data_[position_ - n + i];
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    ByteWriter(uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    bool ok() const { return ok_; }
    size_t position() const { return position_; }

    void u8(uint8_t v) { little_endian(v, 1); }
    void u16le(uint16_t v) { little_endian(v, 2); }
    void u32le(uint32_t v) { little_endian(v, 4); }
    void u64le(uint64_t v) { little_endian(v, 8); }
    void u16be(uint16_t v) { big_endian(v, 2); }
    void u32be(uint32_t v) { big_endian(v, 4); }
    void u64be(uint64_t v) { big_endian(v, 8); }
    void f64le(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64le(bits);
    }
    void bytes(const uint8_t* source, size_t n)
    {
        if (!room(n))
            return;
        if (n > 0)
            std::memcpy(data_ + position_, source, n);
        position_ += n;
    }

private:
    bool room(size_t n)
    {
        if (!ok_ || n > size_ - position_)
            ok_ = false;
        return ok_;
    }

    void little_endian(uint64_t value, size_t n)
    {
        if (!room(n))
            return;
        for (size_t i = 0; i < n; ++i)
            data_[position_ + i] = static_cast<uint8_t>(value >> (8 * i));
        position_ += n;
    }

    void big_endian(uint64_t value, size_t n)
    {
        if (!room(n))
            return;
        for (size_t i = 0; i < n; ++i)
            data_[position_ + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
        position_ += n;
    }

    uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool ok_ = true;
};
