// A step's events as the groove decided them, for the drum stream to write:
// the blocks of its groups in the order they sound, what each lead carries,
// the coincidence spacer, and how long the step lasts.
#pragma once

#include <array>
#include <cstdint>

#include "model/voices.h"

namespace tokka {

struct StepEvents {
    const Velocities* velocity;                  // of every voice; the stream writes those of its set
    std::array<std::uint8_t, kGroupCount> order; // group indices, first block to last; a silent group's block is empty
    GroupOffsets lead;                           // ticks each group's lead carries, by group; 0: no lead
    std::int32_t spacer;                         // ticks of the spacer before the blocks; 0: none
    std::int32_t ticks;                          // the step's length
};

// What the stream relies on: the spacer and the leads of a step end before
// it does, and each fits the one byte of its delta. A spacer comes only in a
// step with notes. The remainder is one byte but in a swung step, whose
// rest the stream widens.
inline bool fitsItsStep(const StepEvents& e)
{
    std::int32_t used = e.spacer;
    bool bytes = e.spacer >= 0 && e.spacer <= 0x7F;
    for (const std::int32_t lead : e.lead) {
        used += lead;
        bytes = bytes && lead >= 0 && lead <= 0x7F;
    }
    return bytes && used < e.ticks;
}

} // namespace tokka
