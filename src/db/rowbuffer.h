#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace db {

// Bytes that grow at the end without ever being copied once they are large:
// past a few hundred kilobytes they live in a mapping of their own that grows
// in place or moves its pages, so a column of a million rows never holds a
// second copy of itself while it grows, and its unused tail is not resident.
// Freeing it gives the memory back to the system at once.
class RowBuffer {
public:
    RowBuffer() = default;
    ~RowBuffer();
    RowBuffer(RowBuffer&& other) noexcept;
    RowBuffer& operator=(RowBuffer&& other) noexcept;
    RowBuffer(const RowBuffer&) = delete;
    RowBuffer& operator=(const RowBuffer&) = delete;

    char* data() { return bytes; }
    const char* data() const { return bytes; }
    std::size_t size() const { return used; }
    // Memory held for it, once it has been trimmed.
    std::size_t held() const { return capacity; }

    // Room for `count` more bytes at the end, which are then part of it.
    char* extend(std::size_t count)
    {
        if (used + count > capacity)
            expand(used + count);
        char* at = bytes + used;
        used += count;
        return at;
    }
    void append(const void* from, std::size_t count)
    {
        if (count)
            std::memcpy(extend(count), from, count);
    }
    // Gives back what lies beyond the end.
    void trim();

private:
    void expand(std::size_t needed);
    void release();
    char* bytes = nullptr;
    std::size_t used = 0;
    std::size_t capacity = 0;
    bool mapped = false;
};

// Fixed-size values kept in a RowBuffer.
template <class T>
class RowArray {
public:
    std::size_t size() const { return buffer.size() / sizeof(T); }
    T operator[](std::size_t i) const
    {
        T value;
        std::memcpy(&value, buffer.data() + i * sizeof(T), sizeof(T));
        return value;
    }
    void set(std::size_t i, T value) { std::memcpy(buffer.data() + i * sizeof(T), &value, sizeof(T)); }
    void push(T value) { std::memcpy(buffer.extend(sizeof(T)), &value, sizeof(T)); }
    void trim() { buffer.trim(); }
    std::size_t held() const { return buffer.held(); }

private:
    RowBuffer buffer;
};

// The zeroed slots of a hash table, kept like rows: a large table lives in a
// mapping of its own, so that one replaced by a larger one, or dropped when
// its column is built, goes back to the system at once instead of staying
// behind in the heap of the thread that built it.
class ProbeSlots {
public:
    ProbeSlots() = default;
    explicit ProbeSlots(std::size_t count) : length(count)
    {
        std::memset(buffer.extend(count * sizeof(std::uint64_t)), 0, count * sizeof(std::uint64_t));
    }
    std::size_t size() const { return length; }
    std::uint64_t& operator[](std::size_t i) { return reinterpret_cast<std::uint64_t*>(buffer.data())[i]; }
    std::uint64_t operator[](std::size_t i) const { return reinterpret_cast<const std::uint64_t*>(buffer.data())[i]; }

private:
    RowBuffer buffer;
    std::size_t length = 0;
};

} // namespace db
