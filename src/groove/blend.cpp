// Group coincidence blending.
#include "groove/blend.h"

namespace tokka {

namespace {

// Scales the pair by L / (L + s) so that they sum to the larger (or one
// less), rounding down. Offsets are 0..119 and not both 0.
void blendPair(std::int32_t& u, std::int32_t& v)
{
    const std::int32_t larger = u > v ? u : v;
    const std::int32_t smaller = u > v ? v : u;
    const std::int32_t total = u + v;
    const std::int32_t newLarger = larger * larger / total;
    const std::int32_t newSmaller = larger * smaller / total;
    if (u > v) {
        u = newLarger;
        v = newSmaller;
    } else {
        v = newLarger;
        u = newSmaller;
    }
}

} // namespace

int blendGroups(GroupOffsets& offsets, const GroupsPlaying& playing)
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
