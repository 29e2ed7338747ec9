// A preset learned from a played drum part: the ten values whose takes of
// the same part, at its tempo, come closest to where its groups sit against
// the grid, how widely each spreads, and the "&" shift of its funk steps.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/midi_record.h"
#include "model/performance.h"
#include "model/settings.h"
#include "model/voices.h"

namespace tokka {

// The figures of one group, in ms: where it sits (behind the grid when
// positive) and its local spread.
struct GroupFigures {
    double mean = 0;
    double spread = 0;
    int notes = 0;
};

struct TimingFigures {
    std::array<GroupFigures, kGroupCount> groups{};
    double andShift = 0; // kick and snare on the "&" against on the beat
    bool hasAnd = false; // the part plays kick or snare on both
};

// How a take goes on from note to note, as a listener hears it: the DFA
// exponent and lag-1 of the hi-hats' deviations (each place's mean out),
// the kick's and hi-hat's correlation where they meet, and the share of a
// step's coinciding groups that sound 20 ms apart or more. Each is NAN
// where too few notes show it.
struct MemoryFigures {
    double alpha = 0;
    double lag1 = 0;
    double kickHat = 0;
    double apart = 0;
};

// A way to play the learned line, and what its takes reach.
struct FeelChoice {
    FeelOptions feel;
    TimingFigures timing;
    MemoryFigures memory;
    double distance = 0; // from the part: smaller is closer
};

struct LearnedPreset {
    GrooveParams params;
    bool onGrid = false;  // the values are for takes moved onto the grid (--on-grid)
    TimingFigures played; // the performance's figures
    TimingFigures takes;  // the learned values' takes', measured alike
    MemoryFigures playedMemory;
    FeelChoice unblended; // --no-blend, with --on-grid where onGrid: the takes the values are learned for
    FeelChoice natural;   // --natural
    int steps = 0;
    std::string detail; // why nothing was learned
};

// Each note's step on the grid: the windows of a step are centred on where
// the take sits on the whole, so that a take played early or late is
// numbered by the steps it means.
std::vector<std::int64_t> stepsOfNotes(const Performance& performance, Grid grid);

// Learns the values from the performance on the grid. The takes are of the
// performance's own pattern, unblended (the 4-mic files, or one file with
// --no-blend), at its tempo. False with detail when it holds no part to
// learn from.
// Each note is measured through the tempo in force at it where record
// gives the tempo map, else at the performance's tempo.
bool learnPreset(const Performance& performance, Grid grid, LearnedPreset& learned, const MidiRecord* record = nullptr);

} // namespace tokka
