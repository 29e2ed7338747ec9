// A planned step as one pass plays it: which of its groups play, their
// offsets blended where they meet, and the order of their blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "groove/blend.h"
#include "groove/plan.h"
#include "midi/events.h"
#include "model/voices.h"

namespace tokka {

// The group --on-grid puts on the grid: the first of these that plays.
constexpr std::size_t kOnGridGroups[] = {kCymbalGroup, kKickGroup, kSnareGroup};

// Kick, cymbal, snare; reversed when the last group that plays is strictly
// earlier than the first. A group that does not play writes an empty block.
inline std::array<std::uint8_t, kGroupCount> blockOrder(const GroupsPlaying& playing, const GroupOffsets& offsets)
{
    std::size_t first = kGroupCount;
    std::size_t last = kGroupCount;
    for (const std::size_t g : kGroupOrder) {
        if (playing[g]) {
            first = first == kGroupCount ? g : first;
            last = g;
        }
    }
    const bool reversed = first != last && offsets[last] < offsets[first];
    static_assert(kGroupCount == 3, "reversing three swaps the first and the last");
    return reversed ? std::array<std::uint8_t, kGroupCount>{kGroupOrder[2], kGroupOrder[1], kGroupOrder[0]}
                    : std::array<std::uint8_t, kGroupCount>{kGroupOrder[0], kGroupOrder[1], kGroupOrder[2]};
}

// Groups that keep their own offsets (--no-blend): the blocks in the order
// they sound, ties in the order kick, cymbal, snare, each lead carrying the
// time since the block before; groups at one offset sound together.
inline void arrangeSeparately(const GroupsPlaying& playing, StepEvents& e)
{
    std::array<std::uint8_t, kGroupCount> order{};
    std::size_t count = 0;
    for (const std::size_t g : kGroupOrder) {
        std::size_t at = count++;
        // Silent groups sort last; among the others, earlier offsets first.
        while (at > 0 && ((!playing[order[at - 1]] && playing[g]) ||
                          (playing[order[at - 1]] == playing[g] && e.lead[order[at - 1]] > e.lead[g]))) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = static_cast<std::uint8_t>(g);
    }
    std::int32_t before = 0;
    for (const std::uint8_t g : order) {
        const std::int32_t offset = e.lead[g];
        e.lead[g] = playing[g] ? offset - before : 0;
        before = playing[g] ? offset : before;
    }
    e.order = order;
}

// The groups of a step that play, each offset after the step's start,
// arranged: blended where they meet, or each at its own offset, and the
// order of their blocks. ticks is the step's length; only a drift makes it
// other than the grid's step, and an offset the shorter step cannot hold
// ends just before the next. Separate and Drifting are known when
// compiling, so that the usual walk carries neither. The velocities are the
// caller's to give.
template <bool Separate, bool Drifting>
inline StepEvents arrangeGroups(const std::array<std::uint8_t, kGroupCount>& offset, const GroupsPlaying& playing,
                                int ticks)
{
    StepEvents e{nullptr, {}, {}, 0, ticks};
    int groups = 0;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        // A group that does not play has no lead to carry its offset.
        const std::int32_t at = !Drifting || offset[g] < ticks ? offset[g] : ticks - 1;
        e.lead[g] = playing[g] ? at : 0;
        groups += playing[g] ? 1 : 0;
    }
    if constexpr (Separate) {
        arrangeSeparately(playing, e);
    } else {
        if (groups > 1) {
            e.spacer = blendGroups(e.lead, playing);
        }
        e.order = blockOrder(playing, e.lead);
    }
    assert(fitsItsStep(e));
    return e;
}

// A planned step as the pass of a voice set plays it. Inline and per voice
// set, as the stream that follows it: the write position waits on whether
// the blended offsets leave a lead.
template <VoiceSet Set, bool Separate = false, bool Drifting = false>
inline StepEvents arrangeStep(const StepPlan& step, int ticks)
{
    constexpr const KeptVoices& kept = kKept<Set>;
    GroupsPlaying playing{};
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        playing[g] = groupPlays(kept, step.sounding, g);
    }
    StepEvents e = arrangeGroups<Separate, Drifting>(step.offset, playing, ticks);
    e.velocity = &step.velocity;
    return e;
}

// When each group's notes sound after its step's start: the spacer, then
// the leads of its block and of the blocks before it, in one pass over the
// blocks.
inline std::array<std::int32_t, kGroupCount> soundingTimes(const StepEvents& e)
{
    std::array<std::int32_t, kGroupCount> at{};
    std::int32_t time = e.spacer;
    for (const std::uint8_t g : e.order) {
        time += e.lead[g];
        at[g] = time;
    }
    return at;
}

// The same of one group.
inline std::int32_t soundingTime(const StepEvents& e, std::size_t group) { return soundingTimes(e)[group]; }

// --on-grid's rule: the mean time the first of kOnGridGroups that plays
// sounds after its steps' places, rounded to a tick; 0 where it is not
// later than its places, or nothing plays. Summed in the order of the steps.
struct SoundingTally {
    std::array<double, kGroupCount> sum{};
    std::array<std::int64_t, kGroupCount> count{};
};

inline void addSounding(SoundingTally& tally, std::size_t group, double ticks)
{
    tally.sum[group] += ticks;
    ++tally.count[group];
}

inline std::int32_t onGridShiftOf(const SoundingTally& tally)
{
    const auto* g = std::find_if(std::begin(kOnGridGroups), std::end(kOnGridGroups),
                                 [&tally](std::size_t group) { return tally.count[group] > 0; });
    if (g == std::end(kOnGridGroups)) {
        return 0;
    }
    const double mean = tally.sum[*g] / static_cast<double>(tally.count[*g]);
    return mean > 0 ? static_cast<std::int32_t>(std::lround(mean)) : 0;
}

} // namespace tokka
