// How a step is timed.
#include "groove/timing.h"

#include <cmath>
#include <cstdlib>

namespace tokka {

// Shapes timing from the tempo and from the place in the bar: makeJitterCurve tabulates
// groupJitter for one tempo, while genreShift stands apart. At tempo 100 a draw of 9 gives 4.5 *
// log10(10) = 4.5, cut to 4.
int groupJitter(int tempo, int d)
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
        curve.byDraw[static_cast<std::size_t>(index)] = groupJitter(tempo, d);
    }
    return curve;
}

int genreShift(int stepIndex, const GrooveParams& params)
{
    if (stepIndex % kBarSteps == 8) {
        return params.rockShift;
    }
    // Steps 4 and 12 of the bar; step 8 leaves remainder 0.
    if (stepIndex % 8 == 4) {
        return params.metalShift;
    }
    if (stepIndex % 4 == 2) {
        return params.funkShift;
    }
    return 0;
}

} // namespace tokka
