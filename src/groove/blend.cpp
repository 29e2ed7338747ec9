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

void blendGroups(StepTiming& timing, const GroupsPlaying& playing, ByteBuffer& buf,
                 DrumStreamState& state)
{
    const bool kick = playing[groupIndex(VoiceGroup::KickGroup)];
    const bool snare = playing[groupIndex(VoiceGroup::SnareGroup)];
    const bool cymbal = playing[groupIndex(VoiceGroup::CymbalGroup)];

    std::int32_t* u = nullptr;
    std::int32_t* v = nullptr;
    std::int32_t* third = nullptr; // zeroed whenever the all-three case acts
    if (kick && snare && cymbal) {
        u = &timing.kick;
        v = &timing.snare;
        third = &timing.cymbal;
    } else if (kick && snare) {
        u = &timing.kick;
        v = &timing.snare;
    } else if (snare && cymbal) {
        u = &timing.cymbal;
        v = &timing.snare;
    } else if (kick && cymbal) {
        u = &timing.kick;
        v = &timing.cymbal;
    } else {
        return;
    }
    if (*u + *v == 0) {
        return;
    }
    if (*u != *v) {
        blendPair(*u, *v);
        if (third != nullptr) {
            *third = 0;
        }
    }
    if (*u == *v && *u != 0) {
        state.coincidenceOffset = *u;
        *u = 0;
        *v = 0;
        if (third != nullptr) {
            *third = 0;
        }
        putBytes(buf, {kNoteOnChannel10, 36, 0, static_cast<std::uint8_t>(state.coincidenceOffset)});
        state.extraBytes += 4;
    }
}

} // namespace tokka
