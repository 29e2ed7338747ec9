// A groove: what a drummer's take does, position by position in its bar. The
// record --learn-groove fills and the groove file holds.
#pragma once

#include <array>
#include <bitset>
#include <vector>

#include "model/settings.h"
#include "model/voices.h"

namespace tokka {

// Version 2 adds the ghost and flams lines; a file of version 1 reads with
// neither. Version 3 adds the meter sections, and is written only where a
// groove has one: a groove of one meter stays a file of version 2.
constexpr int kGrooveVersion = 3;
constexpr int kOneMeterGrooveVersion = 2;
constexpr int kOldestGrooveVersion = 1;

// The most steps a groove's bar may have: 16/4 on a shuffle grid.
constexpr int kMostGrooveSteps = 96;

// What the notes at one place do: their mean and spread, and how many were
// measured. Timing is in ms from the grid (negative: early); velocity is
// an offset from the velocity of the level nearest the mean.
struct GrooveCell {
    double mean = 0;
    double spread = 0;
    int notes = 0;
};

// How one voice's velocity deviations go on: their lag-1 memory and their
// correlation with the timing of the voice's group. A voice with too few
// notes has the whole take's figures.
struct VoiceCoupling {
    double memory = 0;
    double timing = 0;
    int notes = 0;
};

// The places of bars of another length than the groove's own bar, learned
// from the notes of such bars alone.
struct GrooveMeter {
    int barSteps = 0;
    std::array<std::vector<GrooveCell>, kGroupCount> timing;
    std::array<std::vector<GrooveCell>, kVoiceCount> velocity;
};

struct Groove {
    int barSteps = 16;
    Grid grid = Grid::Straight;
    int tempo = 120;                                           // the tempo it was learned at, BPM
    std::array<std::vector<GrooveCell>, kGroupCount> timing;   // each group's, by place in the bar
    std::array<std::vector<GrooveCell>, kVoiceCount> velocity; // each voice's, by place in the bar
    double shared = 0;                                         // the part of a step's deviation the groups share, 0..1
    // Of each group's step deviation, its share in the part the groups share:
    // two groups go together by the root of the product of theirs. A file
    // without them gives every group the shared part above.
    std::array<double, kGroupCount> groupShared{};
    double driftMs = 0;         // ms, 0..30: the spread of the slow drift a listener hears against the take's places
    double driftExponent = 0.5; // DFA exponent of the cymbal group's deviations: 0.5 none, 1 1/f
    double velocityMemory = 0;  // lag-1 correlation of each voice's velocity deviations
    double velocityTiming = 0;  // correlation of velocity and timing deviations (negative: louder earlier)
    std::array<VoiceCoupling, kVoiceCount> voices; // each voice's; a file without them gives the two above
    double ghostMs = 0;   // how much later than its place the snare group plays a step of ghost notes only
    double flamShare = 0; // of the steps where groups meet, the share where one sounds apart from the others
    double flamMs = 0;    // and how far apart, on either side
    // Of the steps where a group meets others, the share where it is the one
    // that sounds apart: a drummer flams with one hand more than the others.
    // A file without them gives each half the share above.
    std::array<double, kGroupCount> flamBy{};
    std::vector<GrooveMeter> meters; // of other bar lengths, none of them barSteps
};

// The meter of a groove for bars of barSteps steps: -1 for its own bar, or
// where it has none of that length.
inline int meterOf(const Groove& groove, int barSteps)
{
    for (std::size_t m = 0; m < groove.meters.size(); ++m) {
        if (groove.meters[m].barSteps == barSteps) {
            return static_cast<int>(m);
        }
    }
    return -1;
}

// The cells of the groove's meter m, or of its own bar where m is -1 (for
// a groove, or a groove being learned).
template <typename G>
auto& timingOfMeter(G& groove, int m)
{
    return m < 0 ? groove.timing : groove.meters[static_cast<std::size_t>(m)].timing;
}
template <typename G>
auto& velocityOfMeter(G& groove, int m)
{
    return m < 0 ? groove.velocity : groove.meters[static_cast<std::size_t>(m)].velocity;
}

// Of each group, the places of its bar a take played that the groove's
// take never did.
using GroupPlaces = std::array<std::bitset<kMostGrooveSteps>, kGroupCount>;

// What a take played that its groove had not learned: places of the
// groove's own bar and of each of its meters, and the lengths of the bars it
// has no meter for, which are played by its own bar from its start.
struct UnseenPlaces {
    GroupPlaces bar{};
    std::vector<GroupPlaces> meters; // by the groove's meters
    std::vector<int> unlearnedBars;  // steps, in the order first played
};

// The groups and voices by the names a groove file gives them.
inline constexpr const char* kGrooveGroupNames[kGroupCount] = {"kick", "snare", "cymbal"};
inline constexpr const char* kGrooveVoiceNames[kVoiceCount] = {"kick",     "snare",   "open-hh",    "closed-hh",
                                                               "pedal-hh", "crash",   "ride",       "floor-tom",
                                                               "low-tom",  "mid-tom", "side-stick", "cowbell"};

} // namespace tokka
