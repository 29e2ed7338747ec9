// The file being built, in memory, with a write position that can move back
// over bytes already written: deltas are rewritten in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tokka {

struct ByteBuffer {
    std::unique_ptr<std::uint8_t[]> storage; // room to write, not zero-filled; the data is its first `size` bytes
    std::size_t capacity = 0;                // bytes of room
    std::size_t size = 0;                    // bytes of data
    std::size_t pos = 0;                     // next byte is written here; at most size
};

// Makes room for at least count bytes of data, so that appends do not reallocate.
inline void reserveBytes(ByteBuffer& buf, std::size_t count)
{
    if (count > buf.capacity) {
        std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[count]);
        std::copy(buf.storage.get(), buf.storage.get() + buf.size, larger.get());
        buf.storage = std::move(larger);
        buf.capacity = count;
    }
}

// Grows the room, doubling, so that the data can reach end bytes.
inline void makeRoomFor(ByteBuffer& buf, std::size_t end)
{
    if (end > buf.capacity) {
        reserveBytes(buf, std::max({std::size_t{256}, 2 * buf.capacity, end}));
    }
}

// Writes a few bytes at the write position, overwriting or appending.
inline void putBytes(ByteBuffer& buf, std::initializer_list<std::uint8_t> values)
{
    const std::size_t end = buf.pos + values.size();
    makeRoomFor(buf, end);
    std::copy(values.begin(), values.end(), buf.storage.get() + buf.pos);
    buf.pos = end;
    buf.size = std::max(buf.size, end);
}

inline void putByte(ByteBuffer& buf, std::uint8_t value) { putBytes(buf, {value}); }

// Four bytes, the size of every event: the step walk's hot path.
inline void putUnit(ByteBuffer& buf, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const std::size_t end = buf.pos + 4;
    makeRoomFor(buf, end);
    // Stores through a local pointer: byte stores may alias anything, and the
    // buffer's fields would be reloaded between them otherwise.
    std::uint8_t* p = buf.storage.get() + buf.pos;
    p[0] = a;
    p[1] = b;
    p[2] = c;
    p[3] = d;
    buf.pos = end;
    buf.size = std::max(buf.size, end);
}

inline void seekTo(ByteBuffer& buf, std::size_t offset) { buf.pos = std::min(offset, buf.size); }
inline void seekBack(ByteBuffer& buf, std::size_t count) { buf.pos = count < buf.pos ? buf.pos - count : 0; }
inline void seekEnd(ByteBuffer& buf) { buf.pos = buf.size; }

// Drops everything after the write position.
inline void truncateAtPos(ByteBuffer& buf) { buf.size = buf.pos; }

inline const std::uint8_t* dataOf(const ByteBuffer& buf) { return buf.storage.get(); }

// A copy of the data.
inline std::vector<std::uint8_t> contents(const ByteBuffer& buf)
{
    return {buf.storage.get(), buf.storage.get() + buf.size};
}

} // namespace tokka
