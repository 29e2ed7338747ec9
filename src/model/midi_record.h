// What a Standard MIDI File holds, as its reader records it: the header,
// the tempo map, the meters, the drum-channel notes as played, and, where
// asked, every event of every track.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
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

// One event of a track as the file holds it. A channel event keeps its
// status and data bytes; a meta or sysex event its status (0xFF, 0xF0 or
// 0xF7), its meta type and where its data lies in MidiRecord::payloads.
struct MidiEvent {
    std::uint64_t tick;
    std::uint8_t status;
    std::uint8_t data1 = 0; // a channel event's first data byte, or a meta event's type
    std::uint8_t data2 = 0;
    std::uint32_t size = 0;    // data bytes of a meta or sysex event
    std::uint64_t payload = 0; // their offset in payloads
};

struct MidiTrack {
    std::vector<MidiEvent> events; // in the file's order; the end of track is not among them
    std::uint64_t endTick = 0;     // of its end-of-track event, or of its last event without one
    bool ended = false;            // it had an end-of-track event
};

// What to keep beside the header, the maps and the counts.
enum class MidiKeep : std::uint8_t {
    DrumHits, // the drum-channel notes, for a pattern or a take to learn from
    Events,   // every event of every track as well, for a song to humanise
};

// The most events a record keeps, and the most drum notes: both bound the
// memory a file can take (about 120 MB).
constexpr std::size_t kMostEvents = std::size_t{1} << 22;
constexpr std::size_t kMostDrumHits = std::size_t{1} << 20;

struct MidiRecord {
    std::string fileName; // as the messages name it
    int drumChannel = 10; // 1..16
    int format = -1;
    int trackCount = 0;                          // the header's
    int division = 0;                            // ticks per quarter note
    std::vector<TempoPoint> tempos;              // in time order; at one tick, in the file's order
    std::vector<MeterPoint> meters;              // likewise; only those a bar can be made of
    std::vector<DrumHit> drums;                  // the drum channel's note-ons with a velocity, in the file's order
    std::array<std::int64_t, 16> channelNotes{}; // note-ons with a velocity, by channel
    std::vector<MidiTrack> tracks;               // with MidiKeep::Events
    std::vector<std::uint8_t> payloads;          // the data of the tracks' meta and sysex events
    std::uint64_t lastTick = 0;                  // of the last event of any track
};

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
