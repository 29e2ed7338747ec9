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

JitterCurve makeJitterCurve(int tempo)
{
    JitterCurve curve;
    for (int d = -kMaxJitterRange; d <= kMaxJitterRange; ++d) {
        const int index = d + kMaxJitterRange;
        curve.byDraw[static_cast<std::size_t>(index)] = groupJitter(kMaxJitterRange, tempo, d);
    }
    return curve;
}

RunDraws makeRunDraws(const GrooveParams& params, int tempo)
{
    return {makeJitterCurve(tempo), drawSpan(params.velocityJitter),
            {drawSpan(params.kickJitter), drawSpan(params.snareJitter), drawSpan(params.cymbalJitter)}};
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

OffsetsByDraw makeOffsetsByDraw(const GrooveParams& params, const RunDraws& draws, double shuffleScale)
{
    OffsetsByDraw table;
    // A step of each kind, in the first bar.
    constexpr int kStepOfKind[kShiftKinds] = {0, 2, 4, 8};
    for (int i = 0; i < kBarSteps; ++i) {
        const int kind = i % 16 == 8 ? 3 : i % 8 == 4 ? 2 : i % 4 == 2 ? 1 : 0;
        table.kindOfStep[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kind);
    }
    const int bases[kGroupCount] = {params.kickOffset, params.snareOffset, params.cymbalOffset};
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const DrawSpan& span = draws.group[g];
        for (std::size_t kind = 0; kind < kShiftKinds; ++kind) {
            const int shift = genreShift(kStepOfKind[kind], params);
            for (std::uint32_t r = 0; r < span.span; ++r) {
                const int jitter = jitterOf(draws.curve, span.range - static_cast<int>(r));
                table.byRemainder[g][kind][r] = static_cast<std::uint8_t>(clampAndScale(bases[g] + jitter + shift, shuffleScale));
            }
        }
    }
    return table;
}

} // namespace tokka
