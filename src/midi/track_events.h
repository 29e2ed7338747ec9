// The grammar of a track's events, said once for every reader of them: the
// file's reader, which checks every byte as it comes, and the song writer,
// which walks the bytes the reader has checked. Each event is a delta, then
// a status byte or running status; a channel event carries one or two data
// bytes, a meta event its type and a length, a sysex event a length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tokka {

constexpr std::uint8_t kMetaStatus = 0xFF;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr int kMaxNumberBytes = 4;

// The data bytes of a channel event after its status.
constexpr int channelDataBytes(std::uint8_t status)
{
    return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
}

constexpr bool isSysex(std::uint8_t status) { return status == 0xF0 || status == 0xF7; }

// What the head of an event is: everything but a meta or sysex event's data.
struct EventHead {
    std::uint32_t delta = 0;
    std::uint8_t status = 0;
    std::uint8_t type = 0;     // a meta event's
    std::uint32_t length = 0;  // of a meta or sysex event's data, which follows the head
    std::uint8_t data[2] = {}; // a channel event's
    std::uint64_t bodyAt = 0;  // where what follows the status byte begins, by Bytes::taken (running status: the data)
};

enum class EventRead : std::uint8_t {
    Event,           // the head is read
    TrackEnd,        // the chunk ended before an event began
    Cut,             // the chunk ended inside the event
    Failed,          // the bytes could not be read: the source says why
    LongNumber,      // a variable-length number of more than four bytes
    NoRunningStatus, // a data byte where the first status should be
    StatusInData,    // a status byte where a data byte should be
    NotAnEvent,      // a status byte no event of a track has
};

// What Bytes::next returns instead of a byte.
constexpr int kChunkEnd = -1;
constexpr int kBytesFailed = -2;

// A variable-length number. Bytes::next gives the next byte of the chunk,
// kChunkEnd or kBytesFailed.
template <typename Bytes>
EventRead readVarLen(Bytes& in, std::uint32_t& value)
{
    value = 0;
    for (int count = 1;; ++count) {
        const int b = in.next();
        if (b < 0) {
            return b == kChunkEnd ? EventRead::Cut : EventRead::Failed;
        }
        if (count > kMaxNumberBytes) {
            return EventRead::LongNumber;
        }
        value = value << 7 | (static_cast<std::uint32_t>(b) & 0x7Fu);
        if ((b & 0x80) == 0) {
            return EventRead::Event;
        }
    }
}

// The next byte of the event, or why there is none.
template <typename Bytes>
EventRead eventByte(Bytes& in, int& b)
{
    b = in.next();
    return b >= 0 ? EventRead::Event : b == kChunkEnd ? EventRead::Cut : EventRead::Failed;
}

// What follows a status byte of a meta or sysex event: a meta event's type,
// then the length of its data.
template <typename Bytes>
EventRead readDataLength(Bytes& in, EventHead& e)
{
    if (e.status == kMetaStatus) {
        int b = 0;
        if (const EventRead read = eventByte(in, b); read != EventRead::Event) {
            return read;
        }
        e.type = static_cast<std::uint8_t>(b);
    }
    return readVarLen(in, e.length);
}

// The head of the next event; running is the running status (0: none), which
// a channel event sets and a meta or sysex event ends. The chunk ending
// where the event would begin is the track's end; Bytes::taken counts the
// bytes taken, so that an end inside the delta is told from it.
template <typename Bytes>
EventRead readEventHead(Bytes& in, std::uint8_t& running, EventHead& e)
{
    const std::uint64_t before = in.taken();
    EventRead read = readVarLen(in, e.delta);
    if (read == EventRead::Cut && in.taken() == before) {
        return EventRead::TrackEnd;
    }
    int b = 0;
    if (read != EventRead::Event || (read = eventByte(in, b)) != EventRead::Event) {
        return read;
    }
    int held = 0;
    e.bodyAt = in.taken() - (b < 0x80 ? 1 : 0);
    if (b < 0x80) {
        if (running == 0) {
            return EventRead::NoRunningStatus;
        }
        e.status = running;
        e.data[held++] = static_cast<std::uint8_t>(b);
    } else {
        e.status = static_cast<std::uint8_t>(b);
        if (e.status == kMetaStatus || isSysex(e.status)) {
            running = 0; // meta and sysex events end running status
            return readDataLength(in, e);
        }
        if (e.status > 0xF0) {
            return EventRead::NotAnEvent;
        }
        running = e.status;
    }
    for (; held < channelDataBytes(e.status); ++held) {
        if ((read = eventByte(in, b)) != EventRead::Event) {
            return read;
        }
        if (b >= 0x80) {
            return EventRead::StatusInData;
        }
        e.data[held] = static_cast<std::uint8_t>(b);
    }
    return EventRead::Event;
}

// The bytes a channel event takes at the most: the delta, the status and two data bytes.
constexpr std::size_t kLongestChannelEvent = kMaxNumberBytes + 3;

// The head of a plain channel event taken from bytes as they stand, p at its
// delta, with kLongestChannelEvent bytes at least ahead (of bytes already
// checked, none past the event's own are read); running is the running
// status. The byte after the event, with e's delta, status and data
// and body at what follows the status byte; or nullptr, nothing changed,
// for any other event (meta, sysex, a number too long, a status byte among
// the data), which readEventHead takes with its own words for a fault.
inline const std::uint8_t* channelEventAt(const std::uint8_t* p, std::uint8_t& running, EventHead& e,
                                          const std::uint8_t*& body)
{
    std::uint32_t delta = *p;
    if (delta >= 0x80) { // most deltas take one byte
        delta &= 0x7Fu;
        for (int count = 2;; ++count) {
            if (count > kMaxNumberBytes) {
                return nullptr;
            }
            delta = delta << 7 | (*++p & 0x7Fu);
            if ((*p & 0x80) == 0) {
                break;
            }
        }
    }
    const std::uint8_t first = *++p;
    if (first >= 0xF0 || (first < 0x80 && running == 0)) {
        return nullptr;
    }
    const std::uint8_t status = first < 0x80 ? running : first;
    p += first < 0x80 ? 0 : 1;
    for (int held = 0; held < channelDataBytes(status); ++held) {
        if (p[held] >= 0x80) {
            return nullptr;
        }
    }
    for (int held = 0; held < channelDataBytes(status); ++held) {
        e.data[held] = p[held];
    }
    e.delta = delta;
    e.status = status;
    running = status;
    body = p;
    return p + channelDataBytes(status);
}

// A channel event the reader has checked, p at its delta, stepped over:
// its delta added to tick, its status the running status. The byte after it.
inline const std::uint8_t* passChannelEvent(const std::uint8_t* p, std::uint8_t& running, std::uint64_t& tick)
{
    std::uint32_t delta = 0;
    for (; (*p & 0x80) != 0; ++p) {
        delta = delta << 7 | (*p & 0x7Fu);
    }
    delta = delta << 7 | *p++;
    running = *p < 0x80 ? running : *p++;
    tick += delta;
    return p + channelDataBytes(running);
}

// Bytes a reader has checked, walked without a bound: the song writer's.
struct CheckedBytes {
    const std::uint8_t* at;
    const std::uint8_t* first;
    int next() { return *at++; }
    std::uint64_t taken() const { return static_cast<std::uint64_t>(at - first); }
};

} // namespace tokka
