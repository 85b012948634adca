/*
 * Grows, shrinks and frees one run of bytes that lives either on the heap or in an anonymous
 * mapping. The flag `mapped` says which, and growing, trimming and release all branch on it, so it
 * must change together with `bytes` and `capacity`. A buffer moves from heap to mapping as it
 * grows and goes back only by being released.
 */
#include "rowbuffer.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace db {

namespace {
// Below this a buffer lives on the heap; above it in a mapping of its own.
constexpr std::size_t mapFrom = 256 * 1024;

std::size_t pageRounded(std::size_t n)
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // Rounds up: with pages of 4096 bytes, 5000 becomes 8192.
    return (n + page - 1) / page * page;
}
} // namespace

RowBuffer::~RowBuffer()
{
    release();
}

// The source is left null, empty and unmapped, so its destructor has nothing to free.
RowBuffer::RowBuffer(RowBuffer&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), used(std::exchange(other.used, 0)),
      capacity(std::exchange(other.capacity, 0)), mapped(std::exchange(other.mapped, false))
{
}

RowBuffer& RowBuffer::operator=(RowBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        bytes = std::exchange(other.bytes, nullptr);
        used = std::exchange(other.used, 0);
        capacity = std::exchange(other.capacity, 0);
        mapped = std::exchange(other.mapped, false);
    }
    return *this;
}

void RowBuffer::release()
{
    // For a mapping, `capacity` is the exact length to unmap.
    if (mapped)
        munmap(bytes, capacity);
    else
        std::free(bytes);
    bytes = nullptr;
    used = capacity = 0;
    mapped = false;
}

void RowBuffer::expand(std::size_t needed)
{
    // Doubling costs nothing resident: untouched pages of a mapping are not memory.
    std::size_t wanted = capacity < 4096 ? 4096 : capacity;
    // From an empty buffer, 5000 bytes needed gives 8192, while 200000 gives 262144, which already
    // reaches the mapping size.
    while (wanted < needed)
        wanted *= 2;
    if (wanted < mapFrom) {
        void* grown = std::realloc(bytes, wanted);
        // A failed realloc leaves the old block alone, so the buffer is still whole when this
        // throws.
        if (!grown)
            throw std::bad_alloc();
        bytes = static_cast<char*>(grown);
        capacity = wanted;
        return;
    }
    wanted = pageRounded(wanted);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not see mremap: the old range would keep this
    // thread's writes in its shadow for whichever thread maps it next.
    constexpr bool remap = false;
#else
    constexpr bool remap = true;
#endif
    if (mapped && remap) {
        void* moved = mremap(bytes, capacity, wanted, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            throw std::bad_alloc();
        bytes = static_cast<char*>(moved);
        capacity = wanted;
        return;
    }
    // Reached when a heap buffer outgrows the heap limit, or when remapping is off. The old bytes
    // are freed only after the copy.
    void* fresh = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED)
        throw std::bad_alloc();
    if (used)
        std::memcpy(fresh, bytes, used);
    if (mapped)
        munmap(bytes, capacity);
    else
        std::free(bytes);
    bytes = static_cast<char*>(fresh);
    capacity = wanted;
    mapped = true;
}

void RowBuffer::trim()
{
    if (used == 0) {
        release();
        return;
    }
    if (!mapped) {
        // If shrinking fails, the old block and its capacity simply stay.
        if (void* shrunk = std::realloc(bytes, used)) {
            bytes = static_cast<char*>(shrunk);
            capacity = used;
        }
        return;
    }
    const std::size_t keep = pageRounded(used);
    if (keep < capacity) {
        // Without MREMAP_MAYMOVE the mapping shrinks in place, so `bytes` stays valid.
        void* shrunk = mremap(bytes, capacity, keep, 0);
        if (shrunk != MAP_FAILED)
            capacity = keep;
    }
}

} // namespace db
