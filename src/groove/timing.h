// Per-step humanising arithmetic: group offsets (base, tempo-shaped jitter,
// genre shift, clamp, shuffle scale) and the twelve velocity draws.
#pragma once

#include <array>
#include <cstdint>

#include "console/settings.h"
#include "groove/random.h"
#include "groove/voices.h"

namespace tokka {

constexpr int kStepTicks = 120;        // a sixteenth at 480 ticks per quarter
constexpr int kShuffleStepTicks = 80;  // a third of an eighth
constexpr int kMaxOffset = 119;        // the clamp keeps offsets inside the step

struct StepTiming {
    std::int32_t kick = 0;   // ticks after the step's start
    std::int32_t snare = 0;  // ticks
    std::int32_t cymbal = 0; // ticks
    std::array<std::int32_t, kVoiceCount> velocityDraw{}; // by column - 1, -velocityJitter..velocityJitter
};

// Signed timing jitter in ticks for draw d (|d| <= range); it grows with the tempo.
int groupJitter(int range, int tempo, int d);

// One step's offsets and velocity draws. Takes 15 random values when
// velocityJitter is non-zero, else 3, whatever the levels or the pass.
StepTiming computeStepTiming(int stepIndex, std::int32_t kickGroupSum, std::int32_t snareGroupSum,
                             std::int32_t cymbalGroupSum, const GrooveParams& params, int tempo,
                             double shuffleScale, RandomSource& rng);

// The note-on velocity of a voice; 1..127 for levels 1..9 and draws within +-7.
constexpr int velocityByte(int level, int draw) { return level * 14 - 6 + draw; }

} // namespace tokka
