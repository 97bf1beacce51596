#pragma once
// An owned run of elements, the buffer type of the speed-test transport. One thread at a time.

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

template <typename T>
class Array {
    static_assert(std::is_trivially_copyable_v<T>, "Array holds plain values");

public:
    Array() = default;
    // count value-initialised elements.
    explicit Array(uint32_t count) : count_(count), data_(count ? new T[count]() : nullptr) {}
    Array(const T* elements, uint32_t count) : Array(count)
    {
        if (count) {
            std::memcpy(data_.get(), elements, count * sizeof(T));
        }
    }
    Array(const Array& other) : Array(other.data(), other.count()) {}
    Array& operator=(const Array& other)
    {
        if (this != &other) {
            Array copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Array(Array&& other) noexcept : count_(other.count_), data_(std::move(other.data_)) { other.count_ = 0; }
    Array& operator=(Array&& other) noexcept
    {
        count_ = other.count_;
        data_ = std::move(other.data_);
        other.count_ = 0;
        return *this;
    }

    uint32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator[](uint32_t index) { return data_[index]; }
    const T& operator[](uint32_t index) const { return data_[index]; }

    // Concatenation into one new buffer.
    void Append(const Array& tail)
    {
        Array joined(count_ + tail.count_);
        if (count_) {
            std::memcpy(joined.data(), data(), count_ * sizeof(T));
        }
        if (tail.count_) {
            std::memcpy(joined.data() + count_, tail.data(), tail.count_ * sizeof(T));
        }
        *this = std::move(joined);
    }

private:
    uint32_t count_ = 0;
    std::unique_ptr<T[]> data_;
};

using ByteArray = Array<uint8_t>;

// The same bytes, four per value, in memory order.
inline ByteArray to_byte_array(const Array<uint32_t>& words)
{
    return ByteArray(reinterpret_cast<const uint8_t*>(words.data()), words.count() * 4);
}

// Throws std::bad_cast when the byte count is not a multiple of 4.
inline Array<uint32_t> to_word_array(const ByteArray& bytes)
{
    if (bytes.count() % 4 != 0) {
        throw std::bad_cast();
    }
    Array<uint32_t> words(bytes.count() / 4);
    if (bytes.count()) {
        std::memcpy(words.data(), bytes.data(), bytes.count());
    }
    return words;
}

// The four bytes of one value in memory order.
inline ByteArray byte_array_of(uint32_t value) { return ByteArray(reinterpret_cast<const uint8_t*>(&value), 4); }
