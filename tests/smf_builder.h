// Standard MIDI Files put together byte by byte, as the tests need them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/performance.h"
#include "model/voices.h"
#include "support.h"

namespace tokka::test::smf {

// Serializes small MIDI files in memory so that tests control each byte. A Track collects events,
// each behind its variable-length delta; its bytes then go into tracks, and bytesOf wraps them in
// header and track chunks. fileOf runs that whole path for a performance. Nothing is validated
// along the way, so malformed files can be built too.
struct Smf {
    int format = 1;
    int division = 480;
    std::vector<Bytes> tracks;
    Bytes extraChunk; // a chunk of another kind, after the header
};

inline void put32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// The last byte carries the low seven bits with its top bit clear; higher groups go in front with
// the top bit set. 200 gives 81 48, and 0 still gives one byte.
inline Bytes varLen(std::uint32_t v)
{
    Bytes b;
    b.push_back(static_cast<std::uint8_t>(v & 0x7F));
    while ((v >>= 7) != 0) {
        b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    }
    return b;
}

// A declaredTracks of 0 or more goes into the header in place of the real count, while the chunks
// written stay the same.
inline Bytes bytesOf(const Smf& smf, int declaredTracks = -1)
{
    Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(smf.format)};
    const int tracks = declaredTracks >= 0 ? declaredTracks : static_cast<int>(smf.tracks.size());
    b.push_back(static_cast<std::uint8_t>(tracks >> 8));
    b.push_back(static_cast<std::uint8_t>(tracks));
    b.push_back(static_cast<std::uint8_t>(smf.division >> 8));
    b.push_back(static_cast<std::uint8_t>(smf.division));
    // Copied as it is, so it must bring its own tag and length; the track count leaves it out.
    b.insert(b.end(), smf.extraChunk.begin(), smf.extraChunk.end());
    for (const Bytes& t : smf.tracks) {
        b.insert(b.end(), {'M', 'T', 'r', 'k'});
        put32(b, static_cast<std::uint32_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// Events of a track: each a delta and its bytes.
struct Track {
    Bytes bytes;
    Track& at(std::uint32_t delta, Bytes event)
    {
        const Bytes d = varLen(delta);
        bytes.insert(bytes.end(), d.begin(), d.end());
        bytes.insert(bytes.end(), event.begin(), event.end());
        return *this;
    }
    // Appends on each call, so call it once, after the last event.
    Track& end() { return at(0, {0xFF, 0x2F, 0x00}); }
};

inline Bytes hit(int note, int velocity, int channel = 9)
{
    return {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note),
            static_cast<std::uint8_t>(velocity)};
}

// A track of (tick, event) pairs in any order, at one tick in the order
// given; and a format-0 song of one such track at division.
inline Bytes trackOf(std::vector<std::pair<std::uint64_t, Bytes>> events)
{
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Track track;
    std::uint64_t now = 0;
    for (const auto& [tick, bytes] : events) {
        track.at(static_cast<std::uint32_t>(tick - now), bytes);
        now = tick;
    }
    return track.end().bytes;
}

inline Bytes formatZeroSong(std::vector<std::pair<std::uint64_t, Bytes>> events, int division)
{
    Smf smf;
    smf.format = 0;
    smf.division = division;
    smf.tracks = {trackOf(std::move(events))};
    return bytesOf(smf);
}

// The performance as a format-0 file: a tempo, then each note on and off.
inline Bytes fileOf(const Performance& p)
{
    const std::uint32_t micros = 60000000 / static_cast<std::uint32_t>(p.tempo);
    std::vector<std::pair<std::uint64_t, Bytes>> events{
        {0,
         {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(micros >> 16), static_cast<std::uint8_t>(micros >> 8),
          static_cast<std::uint8_t>(micros)}}};
    for (const PlayedNote& n : p.notes) {
        events.emplace_back(n.tick, hit(noteOf(n.voice), n.velocity));
        events.emplace_back(n.tick + 30, hit(noteOf(n.voice), 0));
    }
    return formatZeroSong(std::move(events), 480);
}

} // namespace tokka::test::smf
