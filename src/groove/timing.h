// How a step is timed: group offsets (base, tempo-shaped jitter, genre shift,
// clamp, shuffle scale) and the twelve velocity draws. The one place that
// says it; the plan of a run calls it for every step.
#pragma once

#include <array>
#include <cstdint>

#include "model/settings.h"
#include "model/units.h"
#include "model/voices.h"

namespace tokka {

constexpr int kMaxOffset = kStepTicks - 1; // the clamp keeps offsets inside the step
constexpr int kBarSteps = 16;              // the genre shifts repeat every bar of sixteenths
constexpr int kMaxJitterRange = 60;

struct StepTiming {
    GroupOffsets offset{};                                // ticks after the step's start, by group
    std::array<std::int32_t, kVoiceCount> velocityDraw{}; // by column - 1, -velocityJitter..velocityJitter
};

// Signed timing jitter in ticks for the draw d, |d| <= 60: it grows with the tempo.
int groupJitter(int tempo, int d);

// groupJitter of every draw -60..60 at one tempo, computed once per run:
// the power and logarithm would otherwise dominate the plan.
struct JitterCurve {
    std::array<std::int32_t, 2 * kMaxJitterRange + 1> byDraw{}; // ticks, indexed by d + 60
};

JitterCurve makeJitterCurve(int tempo);

inline int jitterOf(const JitterCurve& curve, int d)
{
    const int index = d + kMaxJitterRange;
    return curve.byDraw[static_cast<std::size_t>(index)];
}

// Genre shift of a step position: rock on i mod 16 = 8, metal on i mod 8 = 4,
// funk on i mod 4 = 2; no position gets two.
int genreShift(int stepIndex, const GrooveParams& params);

// Clamps an offset into its step (0..119) and applies the shuffle scale.
inline std::int32_t clampAndScale(std::int32_t offset, double shuffleScale)
{
    if (offset <= 0) {
        offset = 0;
    } else if (offset > kMaxOffset) {
        offset = kMaxOffset;
    }
    return static_cast<std::int32_t>(offset * shuffleScale); // truncation toward zero
}

// A draw of -range..range from a random value 0..32767.
inline int drawWithin(int range, int x) { return range - x % (2 * range + 1); }

// One step's offsets and velocity draws, with next() giving random values
// 0..32767. Takes 15 values when velocityJitter is non-zero, else 3,
// whatever the groups that play, so
// that every step of every pass of a run draws from the same place in the
// sequence. A group that does not play keeps its base and shift without
// jitter.
template <typename NextRandom>
StepTiming computeStepTiming(int stepIndex, const GroupsPlaying& playing, const GrooveParams& params,
                             const JitterCurve& curve, double shuffleScale, NextRandom&& next)
{
    StepTiming t;
    if (params.velocityJitter != 0) {
        for (auto& draw : t.velocityDraw) {
            draw = drawWithin(params.velocityJitter, next());
        }
    }
    const int shift = genreShift(stepIndex, params);
    // Drawn even for a silent group, so that later steps stay in step.
    static_assert(kGroupCount == 3, "a draw for each group");
    const int own[kGroupCount] = {next(), next(), next()}; // in this order: a braced list is evaluated in order
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const int jitter = jitterOf(curve, drawWithin(params.*kGroupJitter[g], own[g]));
        t.offset[g] = clampAndScale(params.*kGroupOffset[g] + (playing[g] ? jitter : 0) + shift, shuffleScale);
    }
    return t;
}

} // namespace tokka
