// A song's drum notes as humanising moves them: each note-on and its
// note-off where the file has them, and where they go. The record the
// planner fills and the song writer reads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/voices.h"

namespace tokka {

constexpr std::uint32_t kNoOff = 0xFFFFFFFFu;

struct SongNote {
    std::uint32_t track;         // its track
    std::uint32_t on;            // its note-on among the track's events
    std::uint32_t off = kNoOff;  // the note-off that ends it, or none
    std::uint64_t tick;          // of the note-on, as the file has it
    std::uint64_t length = 0;    // ticks to the note-off
    std::uint8_t key;            // 0..127
    std::uint8_t velocity;       // 1..127
    std::uint8_t group = 0;      // kKickGroup, kSnareGroup or kCymbalGroup
    std::int64_t step = 0;       // the nearest step of the grid
    std::uint64_t newTick = 0;   // the humanised note-on
    std::uint64_t newLength = 0; // its length, shortened only where the key sounds again first
    std::uint8_t newVelocity = 0;
};

struct SongPlan {
    std::vector<SongNote> notes;                     // in the file's order of their note-ons
    std::array<std::int64_t, kGroupCount> byGroup{}; // notes humanised in each timing group
    std::int64_t steps = 0;                          // of the grid, to the last note's
    int tempoChanges = 0;
    int meterChanges = 0;
    bool otherGridFits = false;  // the notes fit the other grid clearly better
    std::int32_t shiftTicks = 0; // the take moved earlier onto the grid, in ticks at 480 a quarter
};

} // namespace tokka
