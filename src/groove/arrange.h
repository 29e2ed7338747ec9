// A planned step as one pass plays it: which of its groups play, their
// offsets blended where they meet, and the order of their blocks.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "groove/blend.h"
#include "groove/plan.h"
#include "midi/events.h"
#include "model/voices.h"

namespace tokka {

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

// Inline and per voice set, as the stream that follows it: the write
// position waits on whether the blended offsets leave a lead.
template <VoiceSet Set>
inline StepEvents arrangeStep(const StepPlan& step, int stepTicks)
{
    constexpr const KeptVoices& kept = kKept<Set>;
    GroupsPlaying playing{};
    StepEvents e{&step.velocity, {}, {}, 0, stepTicks};
    int groups = 0;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        playing[g] = (step.sounding & kept.bits[g]) != 0;
        // A group that does not play has no lead to carry its offset.
        e.lead[g] = playing[g] ? step.offset[g] : 0;
        groups += playing[g] ? 1 : 0;
    }
    if (groups > 1) {
        e.spacer = blendGroups(e.lead, playing);
    }
    e.order = blockOrder(playing, e.lead);
    assert(fitsItsStep(e));
    return e;
}

} // namespace tokka
