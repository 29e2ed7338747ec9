// Group coincidence blending: groups that play in the same step have their
// offsets reconciled, and groups that meet sound together.
#pragma once

#include "model/voices.h"

namespace tokka {

// Scales the pair by L / (L + s) so that they sum to the larger (or one
// less), rounding down. Offsets are 0..119 and not both 0. As L * L = L * (L
// + s) - L * s, the larger's share is L less the smaller's, rounded up: one
// division gives both.
inline void blendPair(std::int32_t& u, std::int32_t& v)
{
    const std::int32_t larger = u > v ? u : v;
    const std::int32_t smaller = u > v ? v : u;
    const std::int32_t total = u + v;
    const std::int32_t newSmaller = larger * smaller / total;
    const std::int32_t newLarger = larger - newSmaller - (larger * smaller % total != 0 ? 1 : 0);
    if (u > v) {
        u = newLarger;
        v = newSmaller;
    } else {
        v = newLarger;
        u = newSmaller;
    }
}

// Inline, because the walk's write position waits on it in every step where
// groups meet: whether a lead is written depends on the blended offsets.
//
// Rewrites the step's offsets in place. Where the blended pair ends equal and
// non-zero, the pair (and in a step of all three groups, the cymbal) goes to
// 0 and the common offset is returned: the stream then writes it as the
// step's coincidence spacer. Returns 0 otherwise.
inline int blendGroups(GroupOffsets& offsets, const GroupsPlaying& playing)
{
    const bool kick = playing[kKickGroup];
    const bool snare = playing[kSnareGroup];
    const bool cymbal = playing[kCymbalGroup];

    std::int32_t* u = nullptr;
    std::int32_t* v = nullptr;
    std::int32_t* third = nullptr; // zeroed whenever the all-three case acts
    if (kick && snare && cymbal) {
        u = &offsets[kKickGroup];
        v = &offsets[kSnareGroup];
        third = &offsets[kCymbalGroup];
    } else if (kick && snare) {
        u = &offsets[kKickGroup];
        v = &offsets[kSnareGroup];
    } else if (snare && cymbal) {
        u = &offsets[kCymbalGroup];
        v = &offsets[kSnareGroup];
    } else if (kick && cymbal) {
        u = &offsets[kKickGroup];
        v = &offsets[kCymbalGroup];
    } else {
        return 0;
    }
    if (*u + *v == 0) {
        return 0;
    }
    if (*u != *v) {
        blendPair(*u, *v);
        if (third != nullptr) {
            *third = 0;
        }
    }
    if (*u != *v || *u == 0) {
        return 0;
    }
    const std::int32_t common = *u;
    *u = 0;
    *v = 0;
    if (third != nullptr) {
        *third = 0;
    }
    return common;
}

} // namespace tokka
