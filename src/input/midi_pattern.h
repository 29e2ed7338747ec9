// The second stage of reading a drum MIDI file: its record's drum notes put
// on a step grid as a pattern, one level per voice and step, and as a take
// to learn from. The one quantiser of both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/midi_read.h"
#include "model/bars.h"
#include "model/pattern_table.h"
#include "model/performance.h"
#include "model/settings.h"

namespace tokka {

// What a file read as a pattern on one grid comes to.
struct MidiPatternFacts {
    int steps = 0;
    int bars = 0;
    int beatsPerBar = 4; // of the first meter
    int beatUnit = 4;
    std::int64_t drumNotes = 0;   // read as a voice
    std::int64_t movedNotes = 0;  // moved to their step by more than a quarter of a step
    std::int64_t mergedNotes = 0; // met a note of the same voice in the same step
    int tempo = 0;                // beats per minute in force at the first drum note; 0: the file gives none
};

// The pattern on the grid, into table: it runs to the end of the bar that
// holds the last drum note. False with detail when it has no drum notes or
// more steps than a pattern holds. notes gets the summary, a line each.
bool midiPatternOn(const MidiRecord& record, Grid grid, PatternTable& table, MidiPatternFacts& facts,
                   std::string& detail, std::vector<std::string>& notes);

// Whether the file can give a pattern on some grid: false with detail when
// it has no drum notes a voice stands for, or is too long on every grid.
bool midiPatternPossible(const MidiRecord& record, std::string& detail);

// The beats per minute in force at the first drum note, to the nearest; 0
// where the file gives no tempo.
int tempoOf(const MidiRecord& record);

// "name: no drum notes on channel N", and the channels that do have notes.
std::string noDrumNotes(const MidiRecord& record);

// The most notes a performance to learn from may hold: a note of every
// voice in every step of the longest pattern. It bounds the learner's
// memory at a few MB.
constexpr std::size_t kMostPlayedNotes = std::size_t{kMaxSteps} * kVoiceCount;

// The drum notes a voice stands for, as played, in the file's order. False
// with detail when there are more than kMostPlayedNotes.
bool performanceOf(const MidiRecord& record, Performance& performance, std::string& detail);

// Reads the MIDI file name as a played take, for both learners: its record
// (the tempo map and meters) and its drum notes as played. False with detail
// when it is no MIDI file or holds no drum notes a voice stands for.
bool readTake(const std::string& name, int drumChannel, const FileAccess& files, MidiRecord& record,
              Performance& performance, std::string& detail);

} // namespace tokka
