// A drum part as it was played: its notes at the times they sound, to learn
// a preset from.
#pragma once

#include <cstdint>
#include <vector>

#include "model/voices.h"

namespace tokka {

struct PlayedNote {
    std::uint64_t tick; // from the start of the file, in its own division
    Voice voice;
    int velocity; // 1..127
};

struct Performance {
    std::vector<PlayedNote> notes; // in the order they were read, not always in time order
    int division = 480;            // ticks per quarter note
    int tempo = 120;               // beats per minute it was played at
};

} // namespace tokka
