// What a Standard MIDI File holds, as its reader records it: the header,
// the tempo map, the meters, the drum-channel notes as played, and, where
// asked, the file's own bytes and where each track's events lie in them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tokka {

struct TempoPoint {
    std::uint64_t tick;   // from the file's start, in its division
    std::uint32_t micros; // per quarter note from here on
};

struct MeterPoint {
    std::uint64_t tick;
    int beats;     // per bar, > 0
    int unitPower; // the beat is a note of 1 / 2^unitPower, 0..6
};

// A note-on of the drum channel, as played.
struct DrumHit {
    std::uint64_t tick;
    std::uint8_t key;      // 0..127
    std::uint8_t velocity; // 1..127
};

constexpr std::uint32_t kNoOff = 0xFFFFFFFFu;
// A length that 32 bits cannot hold: the note's is in MidiRecord::longNotes.
constexpr std::uint32_t kLongNote = 0xFFFFFFFFu;

// Lengths 32 bits cannot hold, by the note's index, kept beside the notes
// that have kLongNote in their place.
using LongLengths = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// A length as a note keeps it: in its 32 bits, or kLongNote with the whole
// length in long (which is sorted by index once it is whole).
inline std::uint32_t keptLength(std::uint64_t length, std::size_t note, LongLengths& long_)
{
    if (length < kLongNote) {
        return static_cast<std::uint32_t>(length);
    }
    long_.emplace_back(static_cast<std::uint32_t>(note), length);
    return kLongNote;
}

// The whole length a note keeps as kept: searched, as a file may hold many such notes.
inline std::uint64_t wholeLength(std::uint32_t kept, std::size_t note, const LongLengths& long_)
{
    if (kept != kLongNote) {
        return kept;
    }
    const auto at =
        std::lower_bound(long_.begin(), long_.end(), LongLengths::value_type{static_cast<std::uint32_t>(note), 0});
    return at != long_.end() && at->first == note ? at->second : kept;
}

// A note of the drum channel as a song keeps it: its note-on, with the
// note-off that ends it (the next of its key in its track, which ends the
// earliest note of the key still sounding), each by its place among all
// the song's events, track after track (fewer than 2^28 in a file a song
// may be). 24 bytes: a song holds one for each.
struct DrumNote {
    std::uint64_t tick;         // of the note-on
    std::uint32_t length = 0;   // ticks to the note-off, or kLongNote
    std::uint32_t on;           // its note-on among the song's events
    std::uint32_t off = kNoOff; // the note-off that ends it, or none
    std::uint8_t key;
    std::uint8_t velocity;
    std::uint8_t offStatus = 0; // the note-off as the file has it: 0x8n, or 0x9n with velocity 0
    std::uint8_t offVelocity = 0;
};
static_assert(sizeof(DrumNote) == 24);

// Where a track's events lie in MidiRecord::bytes.
struct MidiTrack {
    std::uint64_t start = 0;   // of its first event
    std::uint32_t events = 0;  // before its end-of-track event
    std::uint32_t first = 0;   // the place of its first event among the song's
    std::uint32_t notes = 0;   // its drum notes, with MidiKeep::Song
    std::uint64_t endTick = 0; // of its end-of-track event, or of its last event without one
    bool ended = false;        // it had an end-of-track event
    std::uint64_t through = 0; // the byte after its end-of-track event, where it had one
};

// What to keep beside the header, the maps and the counts.
enum class MidiKeep : std::uint8_t {
    DrumHits, // the drum-channel notes, for a pattern or a take to learn from
    Song,     // the file's bytes, where its tracks lie and its drum notes paired, for a song to humanise
};

// The most drum notes a record keeps, and the largest file a song may be:
// both bound the memory a file can take (the file, and the song written
// from it, are held whole).
constexpr std::size_t kMostDrumHits = std::size_t{1} << 20;
constexpr std::size_t kMostSongBytes = std::size_t{1} << 28;

// A tempo or meter event of a song where the file has it, for a set's
// conductor to copy: its tick, its bytes after the status, and its place
// among the song's events.
struct MapEvent {
    std::uint64_t tick;
    std::uint64_t body; // offset of its type byte in MidiRecord::bytes
    std::uint64_t end;  // of its data
    std::uint32_t place;
};

// An allocator that leaves what it makes room for unset: a file's bytes
// are read straight into the room, which setting first would only cost.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    explicit UnsetAllocator(const UnsetAllocator<U>& /*other*/) noexcept
    {}
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using FileBytes = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;

struct MidiRecord {
    std::string fileName; // as the messages name it
    int drumChannel = 10; // 1..16
    int format = -1;
    int trackCount = 0;                          // the header's
    int division = 0;                            // ticks per quarter note
    std::vector<MapEvent> mapEvents;             // a song's tempo and meter events, as the file has them
    std::vector<TempoPoint> tempos;              // in time order; at one tick, in the file's order
    std::vector<MeterPoint> meters;              // likewise; only those a bar can be made of
    std::vector<DrumHit> drums;                  // the drum channel's note-ons with a velocity, in the file's order
    std::array<std::int64_t, 16> channelNotes{}; // note-ons with a velocity, by channel
    std::vector<MidiTrack> tracks;               // with MidiKeep::Song, as the rest below
    std::vector<DrumNote> notes;                 // in the order of the tracks, and of their note-ons in each
    LongLengths longNotes;                       // of the notes with kLongNote, by index
    FileBytes bytes;                             // the whole file
    std::uint64_t lastTick = 0;                  // of the last event of any track
};

// A drum note's length in ticks.
inline std::uint64_t lengthOf(const MidiRecord& record, std::size_t note)
{
    return wholeLength(record.notes[note].length, note, record.longNotes);
}

// The tempo in force at tick, in microseconds per quarter; 500000 (120
// BPM) before any.
inline std::uint32_t tempoAt(const MidiRecord& record, std::uint64_t tick)
{
    std::uint32_t micros = 500000;
    for (const TempoPoint& t : record.tempos) {
        if (t.tick > tick) {
            break;
        }
        micros = t.micros;
    }
    return micros;
}

// How often the tempo changes after its first, and the meter, as a
// listener counts them: a point that repeats the one before is no change.
inline int tempoChanges(const MidiRecord& record)
{
    int changes = 0;
    for (std::size_t i = 1; i < record.tempos.size(); ++i) {
        changes += record.tempos[i].micros != record.tempos[i - 1].micros ? 1 : 0;
    }
    return changes;
}

inline int meterChanges(const MidiRecord& record)
{
    int changes = 0;
    for (std::size_t i = 1; i < record.meters.size(); ++i) {
        const MeterPoint& a = record.meters[i - 1];
        const MeterPoint& b = record.meters[i];
        changes += a.beats != b.beats || a.unitPower != b.unitPower ? 1 : 0;
    }
    return changes;
}

} // namespace tokka
