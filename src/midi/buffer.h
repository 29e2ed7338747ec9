// The file being built, in memory, with a write position that can move back
// over bytes already written: deltas are rewritten in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace tokka {

struct ByteBuffer {
    std::unique_ptr<std::uint8_t[]> storage; // room to write, not zero-filled; the data is its first `size` bytes
    std::size_t capacity = 0;                // bytes of room
    std::size_t size = 0;                    // bytes of data
    std::size_t pos = 0;                     // next byte is written here; at most size
};

// Empties the buffer and keeps its room.
inline void clearBytes(ByteBuffer& buf)
{
    buf.size = 0;
    buf.pos = 0;
}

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

// Room for count bytes at the write position, growing the buffer by
// doubling; the caller fills what it needs and commits it.
inline std::uint8_t* roomAt(ByteBuffer& buf, std::size_t count)
{
    if (buf.pos + count > buf.capacity) {
        reserveBytes(buf, std::max({std::size_t{4096}, 2 * buf.capacity, buf.pos + count}));
    }
    return buf.storage.get() + buf.pos;
}

// Takes count bytes written into the room as data: the write position moves past them.
inline void commitBytes(ByteBuffer& buf, std::size_t count)
{
    buf.pos += count;
    buf.size = std::max(buf.size, buf.pos);
}

// Writes a few bytes at the write position, overwriting or appending.
inline void putBytes(ByteBuffer& buf, std::initializer_list<std::uint8_t> values)
{
    std::copy(values.begin(), values.end(), roomAt(buf, values.size()));
    commitBytes(buf, values.size());
}

inline void seekTo(ByteBuffer& buf, std::size_t offset) { buf.pos = std::min(offset, buf.size); }
inline void seekEnd(ByteBuffer& buf) { buf.pos = buf.size; }

inline const std::uint8_t* dataOf(const ByteBuffer& buf) { return buf.storage.get(); }

} // namespace tokka
