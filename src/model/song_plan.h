// A song's drum notes as humanising moves them: where each goes. The
// record the planner fills and the song writer reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/groove.h"

#include "model/moves.h"
#include "model/voices.h"

namespace tokka {

// The most steps a song or a take may have: 262,144 bars of sixteenths,
// some 87 hours at 180 BPM. It bounds the memory that grows with a song's
// span at a few hundred MB.
constexpr std::int64_t kMostSongSteps = std::int64_t{1} << 22;

// Why a song or take of steps steps, to its last drum note, is refused.
inline std::string tooManySteps(std::int64_t steps)
{
    return "more than " + std::to_string(kMostSongSteps) + " steps (" + std::to_string(steps) +
           " to its last drum note)";
}

// Where a drum note of the record goes: the plan's notes stand beside the
// record's, one for one.
// 24 bytes: a song's plan holds one for each of its drum notes.
struct SongNote {
    std::uint64_t newTick = 0;   // the humanised note-on
    std::uint64_t newLength = 0; // its length, shortened only where the key sounds again first
    std::int32_t step = 0;       // the nearest step of the grid, at most kMostSongSteps
    std::uint8_t group = 0;      // kKickGroup, kSnareGroup or kCymbalGroup
    std::uint8_t newVelocity = 0;
};
static_assert(sizeof(SongNote) == 24);

struct SongPlan {
    std::vector<SongNote> notes;                     // as MidiRecord::notes
    std::array<std::int64_t, kGroupCount> byGroup{}; // notes humanised in each timing group
    std::int64_t steps = 0;                          // of the grid, to the last note's
    int tempoChanges = 0;
    int meterChanges = 0;
    bool otherGridFits = false;    // the notes fit the other grid clearly better
    std::int32_t shiftTicks = 0;   // the take moved earlier onto the grid, in ticks at 480 a quarter
    MoveSize snapped;              // --quantise's moves onto the steps
    MoveSize felt;                 // the feel's moves, from the take or from the steps
    std::int64_t halfwayNotes = 0; // quantised notes half a step off the grid: 32nds on sixteenths
    std::int64_t thirdNotes = 0;   // a quarter to some 0.4 of a step off: triplets on sixteenths
    UnseenPlaces unseen{};         // a groove's places the song plays that it never saw
    double playedMs = 0;           // the drums' robust spread off the grid, where they are played already; else 0
};

} // namespace tokka
