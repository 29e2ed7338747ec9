// Per-step humanising arithmetic.
#include "groove/timing.h"

#include <cmath>
#include <cstdlib>

namespace tokka {

int groupJitter(int /*range*/, int tempo, int d)
{
    const double exponent = tempo * 0.01;
    const double p = d == 0 ? 0.0 : std::pow(static_cast<double>(std::abs(d)), exponent);
    const double l = std::log10(p + 1.0);
    const double x = (d * 0.5) * l;
    return static_cast<int>(x); // truncation toward zero: -0.518 gives 0, not -1
}

namespace {

// A draw in -range..range from one random value.
int drawWithin(int range, RandomSource& rng)
{
    return range - nextRandom(rng) % (2 * range + 1);
}

int genreShift(int stepIndex, const GrooveParams& params)
{
    if (stepIndex % 16 == 8) {
        return params.rockShift;
    }
    if (stepIndex % 8 == 4) {
        return params.metalShift;
    }
    if (stepIndex % 4 == 2) {
        return params.funkShift;
    }
    return 0;
}

std::int32_t clampAndScale(std::int32_t offset, double shuffleScale)
{
    if (offset <= 0) {
        offset = 0;
    } else if (offset >= kStepTicks) {
        offset = kMaxOffset;
    }
    return static_cast<std::int32_t>(offset * shuffleScale);
}

} // namespace

StepTiming computeStepTiming(int stepIndex, std::int32_t kickGroupSum, std::int32_t snareGroupSum,
                             std::int32_t cymbalGroupSum, const GrooveParams& params, int tempo,
                             double shuffleScale, RandomSource& rng)
{
    StepTiming t;
    t.kick = params.kickOffset;
    t.snare = params.snareOffset;
    t.cymbal = params.cymbalOffset;

    if (params.velocityJitter != 0) {
        for (auto& draw : t.velocityDraw) {
            draw = drawWithin(params.velocityJitter, rng);
        }
    }

    // All three draws are taken even for silent groups, so later steps stay in step.
    int kickJitter = groupJitter(params.kickJitter, tempo, drawWithin(params.kickJitter, rng));
    int snareJitter = groupJitter(params.snareJitter, tempo, drawWithin(params.snareJitter, rng));
    int cymbalJitter = groupJitter(params.cymbalJitter, tempo, drawWithin(params.cymbalJitter, rng));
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
    t.kick = clampAndScale(t.kick + kickJitter + shift, shuffleScale);
    t.snare = clampAndScale(t.snare + snareJitter + shift, shuffleScale);
    t.cymbal = clampAndScale(t.cymbal + cymbalJitter + shift, shuffleScale);
    return t;
}

} // namespace tokka
