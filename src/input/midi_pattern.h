// A drum part in a Standard MIDI File read as a pattern: its drum notes put
// on the step grid, one level per voice and step. The file is read a piece
// at a time and only the steps are kept, so a file of any size costs the
// memory of two pattern tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/pattern.h"
#include "model/performance.h"
#include "model/settings.h"

namespace tokka {

// What a file begins with, and what tells a MIDI file from a text pattern.
constexpr std::string_view kMidiFileMagic = "MThd";

// General MIDI percussion notes and the voices they are read as, by family.
// Returns false for a note no voice stands for.
bool voiceOfDrumNote(int note, Voice& voice);

// The General MIDI name of a percussion note, or "" where it has none.
const char* drumNoteName(int note);

// What was read on one grid: the steps and what the summary says of them.
struct MidiGrid {
    std::unique_ptr<PatternTable> table;
    std::int64_t lastStep = -1;  // of the last drum note; -1: none
    std::int64_t movedNotes = 0; // notes moved to their step by more than a quarter of a step
    bool tooLong = false;        // a note past the table's capacity
};

struct MidiPatternReader {
    std::string fileName;
    int drumChannel = 10; // 1..16
    // Where the bytes stand: the byte offset, the chunk being read, and the
    // event being read inside a track.
    std::uint64_t offset = 0;
    int phase = 0;
    std::array<std::uint8_t, 8> held{}; // bytes of a chunk header or an event's fields
    std::size_t heldCount = 0;
    std::uint64_t chunkLeft = 0;  // bytes of the current chunk still to come
    std::uint64_t skipLeft = 0;   // bytes to pass over (a foreign chunk, sysex or meta data)
    std::uint64_t eventStart = 0; // offset of the event being read, to name it
    std::uint64_t chunkStart = 0; // offset of the chunk being read, and its length
    std::uint32_t chunkLength = 0;
    std::uint32_t number = 0; // the variable-length number being read
    int numberBytes = 0;
    std::uint8_t status = 0;        // of the event being read
    std::uint8_t runningStatus = 0; // 0: none yet in this track
    std::uint8_t metaType = 0;
    std::uint64_t tick = 0; // of the track being read
    // The header.
    int format = -1;
    int trackCount = 0;
    int tracksRead = 0;
    int division = 0; // ticks per quarter note
    // What the tracks held.
    std::int64_t drumNotes = 0;
    std::array<std::int64_t, 128> unmapped{};    // drum-channel notes no voice stands for, by note
    std::array<std::int64_t, 16> channelNotes{}; // note-ons by channel
    std::uint32_t microsPerQuarter = 0;          // the first tempo; 0: none
    int beatsPerBar = 0;                         // the first time signature; 0: none
    int beatUnitPower = 2;                       // its denominator as a power of two
    std::array<MidiGrid, 2> grids;               // straight and shuffle
    std::vector<PlayedNote>* played = nullptr;   // where set, every drum note as it was played
    bool failed = false;
    std::string detail; // "name: what was wrong" once failed
};

// The most notes a performance to learn from may hold: a note of every
// voice in every step of the longest pattern. It bounds the learner's
// memory at a few MB.
constexpr std::size_t kMostPlayedNotes = std::size_t{kMaxSteps} * kVoiceCount;

// Starts reading; the first piece fed must start at the file's start.
void startMidiPattern(MidiPatternReader& reader, std::string_view fileName, int drumChannel);

// Takes the next piece of the file. Returns false once nothing more needs
// to be read: the file is refused, or too long to be a pattern.
bool feedMidiPattern(MidiPatternReader& reader, std::string_view piece);

// The file has ended. False with reader.detail when it is malformed.
bool finishMidiPattern(MidiPatternReader& reader);

// The file's first tempo in beats per minute, to the nearest; 0 without one.
int tempoOf(const MidiPatternReader& reader);

// "name: no drum notes on channel N", and the channels that do have notes.
std::string noDrumNotes(const MidiPatternReader& reader);

// What a file read as a pattern on one grid comes to.
struct MidiPatternFacts {
    int steps = 0;
    int bars = 0;
    int beatsPerBar = 4;
    int beatUnit = 4;
    std::int64_t drumNotes = 0;
    std::int64_t movedNotes = 0;
    int tempo = 0; // beats per minute in the file; 0: none
};

// The pattern on the grid the dialogue chose, into table: it runs to the
// end of the bar that holds the last drum note. False with detail when it
// has no drum notes or more steps than a pattern holds. notes gets the
// summary and the notes left out for want of a voice, a line each.
bool midiPatternOn(MidiPatternReader& reader, Grid grid, PatternTable& table, MidiPatternFacts& facts,
                   std::string& detail, std::vector<std::string>& notes);

// The number of steps in a bar on the grid, as steps times den / num.
struct BarLength {
    int num; // steps in den bars
    int den;
};

BarLength barLengthOf(const MidiPatternReader& reader, Grid grid);

} // namespace tokka
