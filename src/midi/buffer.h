// The file being built, in memory, with a write position that can move back
// over bytes already written: deltas are rewritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tokka {

struct ByteBuffer {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0; // next byte is written here; at most bytes.size()
};

// Overwrites the byte at the write position, or appends at the end.
inline void putByte(ByteBuffer& buf, std::uint8_t value)
{
    if (buf.pos < buf.bytes.size()) {
        buf.bytes[buf.pos] = value;
    } else {
        buf.bytes.push_back(value);
    }
    ++buf.pos;
}

inline void putBytes(ByteBuffer& buf, std::initializer_list<std::uint8_t> values)
{
    for (std::uint8_t v : values) {
        putByte(buf, v);
    }
}

inline void seekTo(ByteBuffer& buf, std::size_t offset) { buf.pos = offset < buf.bytes.size() ? offset : buf.bytes.size(); }
inline void seekBack(ByteBuffer& buf, std::size_t count) { buf.pos = count < buf.pos ? buf.pos - count : 0; }
inline void seekEnd(ByteBuffer& buf) { buf.pos = buf.bytes.size(); }

// Drops everything after the write position.
inline void truncateAtPos(ByteBuffer& buf) { buf.bytes.resize(buf.pos); }

} // namespace tokka
