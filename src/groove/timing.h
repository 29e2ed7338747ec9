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
constexpr int kBarSteps = 16;          // the genre shifts repeat every bar of sixteenths

struct StepTiming {
    GroupOffsets offset{};                                // ticks after the step's start, by group
    std::array<std::int32_t, kVoiceCount> velocityDraw{}; // by column - 1, -velocityJitter..velocityJitter
};

// Signed timing jitter in ticks for draw d (|d| <= range); it grows with the tempo.
int groupJitter(int range, int tempo, int d);

constexpr int kMaxJitterRange = 60;

// groupJitter of every draw -60..60 at one tempo, computed once per run:
// the power and logarithm would otherwise dominate the step walk.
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
    } else if (offset >= kStepTicks) {
        offset = kMaxOffset;
    }
    return static_cast<std::int32_t>(offset * shuffleScale); // truncation toward zero
}

// A draw of -range..range from a random value 0..32767, as range - x % (2 * range + 1).
// The remainder comes from a multiply and a shift by the span's inverse,
// exact for every such x and range up to 60: the division of % was most of
// the cost of the run's draws.
struct DrawSpan {
    std::int32_t range = 0;
    std::uint32_t span = 1;
    std::uint64_t inverse = (std::uint64_t{1} << 32) + 1;
};

constexpr DrawSpan drawSpan(int range)
{
    const auto span = static_cast<std::uint32_t>(2 * range + 1);
    return {range, span, (std::uint64_t{1} << 32) / span + 1};
}

// x % span.
inline int remainderOf(const DrawSpan& s, int x)
{
    const auto value = static_cast<std::uint64_t>(x);
    const auto quotient = static_cast<std::uint32_t>((value * s.inverse) >> 32);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - quotient * s.span);
}

inline int drawWithin(const DrawSpan& s, int x) { return s.range - remainderOf(s, x); }

// What the draws of a run share: the jitter curve of its tempo and the spans
// of its velocity and group ranges.
struct RunDraws {
    JitterCurve curve;
    DrawSpan velocity;
    std::array<DrawSpan, kGroupCount> group;
};

RunDraws makeRunDraws(const GrooveParams& params, int tempo);

// A group's offset for each remainder its draw can have (the x % span of
// drawWithin), at each of the bar's four kinds of step: no shift, funk,
// metal or rock. Computed once per run, it makes a step's jitter, shift,
// clamp and scale one load.
constexpr int kShiftKinds = 4;

struct OffsetsByDraw {
    std::array<std::array<std::array<std::uint8_t, 2 * kMaxJitterRange + 1>, kShiftKinds>, kGroupCount> byRemainder{};
    std::array<std::uint8_t, kBarSteps> kindOfStep{}; // by step mod 16
};

OffsetsByDraw makeOffsetsByDraw(const GrooveParams& params, const RunDraws& draws, double shuffleScale);

// One step's offsets and velocity draws, with next() giving random values
// 0..32767. Takes 15 values when velocityJitter is non-zero, else 3, whatever
// the groups that play: so every pass of a run gets the same draws.
// This is the step's timing in its plain form: planRun gets the same values
// with the arithmetic folded into per-run tables and generator jumps, and the
// tests hold the two together.
template <typename NextRandom>
StepTiming computeStepTimingFrom(int stepIndex, const GroupsPlaying& playing, const GrooveParams& params,
                                 const RunDraws& draws, double shuffleScale, NextRandom&& next)
{
    StepTiming t;
    if (params.velocityJitter != 0) {
        for (auto& draw : t.velocityDraw) {
            draw = drawWithin(draws.velocity, next());
        }
    }
    const int bases[kGroupCount] = {params.kickOffset, params.snareOffset, params.cymbalOffset};
    const int shift = genreShift(stepIndex, params);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        // Drawn even for a silent group, so that later steps stay in step.
        const int jitter = jitterOf(draws.curve, drawWithin(draws.group[g], next()));
        t.offset[g] = clampAndScale(bases[g] + (playing[g] ? jitter : 0) + shift, shuffleScale);
    }
    return t;
}

inline StepTiming computeStepTiming(int stepIndex, const GroupsPlaying& playing, const GrooveParams& params,
                                    const RunDraws& draws, double shuffleScale, RandomSource& rng)
{
    return computeStepTimingFrom(stepIndex, playing, params, draws, shuffleScale,
                                 [&rng] { return nextRandom(rng); });
}

// The note-on velocity of a voice; 1..127 for levels 1..9 and draws within +-7.
constexpr int velocityByte(int level, int draw) { return level * 14 - 6 + draw; }

} // namespace tokka
