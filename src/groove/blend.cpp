// Group coincidence blending.
#include "groove/blend.h"

namespace tokka {

namespace {

// Scales the pair by L / (L + s) so that they sum to the larger (or one less).
void blendPair(std::int32_t& u, std::int32_t& v)
{
    const std::int32_t larger = u > v ? u : v;
    const std::int32_t smaller = u > v ? v : u;
    const double total = static_cast<double>(u) + v;
    const auto newLarger = static_cast<std::int32_t>(static_cast<double>(larger) * larger / total);
    const auto newSmaller = static_cast<std::int32_t>(static_cast<double>(larger) * smaller / total);
    if (u > v) {
        u = newLarger;
        v = newSmaller;
    } else {
        v = newLarger;
        u = newSmaller;
    }
}

} // namespace

int blendPlayingGroups(GroupOffsets& offsets, const GroupsPlaying& playing)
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
