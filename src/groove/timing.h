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

constexpr int kMaxJitterRange = 60;

// groupJitter of every draw -60..60 at one tempo, computed once per pass:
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

// r mod d for a random value r (0..32767) and d of 1..121, by a multiply and a
// shift: a division per draw is the slowest part of a step otherwise.
// m = floor(2^32 / d) + 1 gives floor(r / d) exactly while r * d < 2^32.
struct SmallModulus {
    std::uint32_t divisor; // 1..121
    std::uint64_t inverse; // floor(2^32 / divisor) + 1
};

constexpr int kMaxDivisor = 2 * kMaxJitterRange + 1;

// The inverses of every divisor, worked out while compiling: three draws of
// each step have a divisor known only at run time.
constexpr std::array<std::uint64_t, kMaxDivisor + 1> makeInverses()
{
    std::array<std::uint64_t, kMaxDivisor + 1> inverses{};
    for (std::uint32_t d = 1; d <= kMaxDivisor; ++d) {
        inverses[d] = (std::uint64_t{1} << 32) / d + 1;
    }
    return inverses;
}

inline constexpr std::array<std::uint64_t, kMaxDivisor + 1> kInverses = makeInverses();

constexpr SmallModulus smallModulus(int divisor)
{
    return {static_cast<std::uint32_t>(divisor), kInverses[static_cast<std::size_t>(divisor)]};
}

constexpr int remainderOf(int r, const SmallModulus& m)
{
    const auto value = static_cast<std::uint32_t>(r);
    const auto quotient = static_cast<std::uint32_t>((value * m.inverse) >> 32);
    return static_cast<int>(value - quotient * m.divisor);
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

// One step's offsets and velocity draws, with next() giving random values
// 0..32767. Takes 15 values when velocityJitter is non-zero, else 3, whatever
// the levels, the groups that play or the pass.
template <typename NextRandom>
StepTiming computeStepTimingFrom(int stepIndex, std::int32_t kickGroupSum, std::int32_t snareGroupSum,
                                 std::int32_t cymbalGroupSum, const GrooveParams& params,
                                 const JitterCurve& curve, double shuffleScale, NextRandom&& next)
{
    auto drawWithin = [&next](int range, const SmallModulus& modulus) {
        return range - remainderOf(next(), modulus);
    };
    StepTiming t;
    if (params.velocityJitter != 0) {
        const SmallModulus modulus = smallModulus(2 * params.velocityJitter + 1);
        for (auto& draw : t.velocityDraw) {
            draw = drawWithin(params.velocityJitter, modulus);
        }
    }
    // All three draws are taken even for silent groups, so later steps stay in step.
    int kickJitter = jitterOf(curve, drawWithin(params.kickJitter, smallModulus(2 * params.kickJitter + 1)));
    int snareJitter = jitterOf(curve, drawWithin(params.snareJitter, smallModulus(2 * params.snareJitter + 1)));
    int cymbalJitter =
        jitterOf(curve, drawWithin(params.cymbalJitter, smallModulus(2 * params.cymbalJitter + 1)));
    if (!groupPlays(kickGroupSum)) {
        kickJitter = 0;
    }
    if (!groupPlays(cymbalGroupSum)) {
        cymbalJitter = 0;
    }
    if (!groupPlays(snareGroupSum)) {
        snareJitter = 0;
    }
    const int shift = genreShift(stepIndex, params);
    t.kick = clampAndScale(params.kickOffset + kickJitter + shift, shuffleScale);
    t.snare = clampAndScale(params.snareOffset + snareJitter + shift, shuffleScale);
    t.cymbal = clampAndScale(params.cymbalOffset + cymbalJitter + shift, shuffleScale);
    return t;
}

// The same, drawing from the pass's generator: all of the step's values are
// taken first, in one go.
inline StepTiming computeStepTiming(int stepIndex, std::int32_t kickGroupSum, std::int32_t snareGroupSum,
                                    std::int32_t cymbalGroupSum, const GrooveParams& params,
                                    const JitterCurve& curve, double shuffleScale, RandomSource& rng)
{
    constexpr std::size_t kWithVelocity = kVoiceCount + kGroupCount;
    int values[kWithVelocity];
    if (params.velocityJitter != 0) {
        nextRandoms<kWithVelocity>(rng, values);
    } else {
        nextRandoms<kGroupCount>(rng, values);
    }
    std::size_t taken = 0;
    return computeStepTimingFrom(stepIndex, kickGroupSum, snareGroupSum, cymbalGroupSum, params, curve,
                                 shuffleScale, [&values, &taken] { return values[taken++]; });
}

// The note-on velocity of a voice; 1..127 for levels 1..9 and draws within +-7.
constexpr int velocityByte(int level, int draw) { return level * 14 - 6 + draw; }

} // namespace tokka
