// The drift: a sum of wanders at octave-spaced time scales.
//
// Each octave k is a process x' = r x + e with r = 1 - 2^-k, which holds on
// to about 2^k steps; with the same variance in every octave the sum has a
// spectrum close to 1/f from one step to 2^kOctaves steps. Only additions,
// multiplications and square roots of doubles are used, which every
// IEEE-754 machine rounds alike.
#include "groove/drift.h"

#include <array>
#include <cmath>

#include "groove/random.h"

namespace tokka {

namespace {

constexpr int kOctaves = 9; // up to 512 steps: 32 bars of sixteenths

// The seed's bits mixed, so that the drifts of neighbouring seeds (1000,
// 1001, ...), whose first draws the generator makes alike, are unalike.
std::uint32_t scrambled(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A draw of unit variance from the generator: a uniform value, centred.
double unitDraw(RandomSource& rng)
{
    static const double kScale = std::sqrt(12.0) / 32768.0;
    return (nextRandom(rng) - 16383.5) * kScale;
}

} // namespace

void makeDrift(std::uint32_t seed, int steps, double sdTicks, std::int16_t* starts)
{
    RandomSource rng;
    seedRandom(rng, scrambled(seed)); // a sequence of its own: the jitter draws stay as they were
    std::array<double, kOctaves> x{};
    std::array<double, kOctaves> keep{};
    std::array<double, kOctaves> fresh{};
    for (int k = 0; k < kOctaves; ++k) {
        const double r = 1.0 - 1.0 / static_cast<double>(1 << (k + 1));
        keep[static_cast<std::size_t>(k)] = r;
        fresh[static_cast<std::size_t>(k)] = std::sqrt(1.0 - r * r);
        x[static_cast<std::size_t>(k)] = unitDraw(rng); // already in its stationary spread
    }
    const double scale = sdTicks / std::sqrt(static_cast<double>(kOctaves));
    double origin = 0;
    int previous = 0;
    for (int i = 0; i <= steps; ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            x[k] = keep[k] * x[k] + fresh[k] * unitDraw(rng);
            sum += x[k];
        }
        if (i == 0) {
            origin = sum; // the take starts where the grid does
        }
        const double wanted = (sum - origin) * scale;
        int start = static_cast<int>(wanted < 0 ? wanted - 0.5 : wanted + 0.5);
        // Slow by design; the bound keeps a sudden draw from stretching a step.
        start = start > previous + kMaxDriftPerStep ? previous + kMaxDriftPerStep : start;
        start = start < previous - kMaxDriftPerStep ? previous - kMaxDriftPerStep : start;
        starts[i] = static_cast<std::int16_t>(start);
        previous = start;
    }
}

double driftCorrelation(int lagSteps)
{
    // Each octave's wander holds on to its value by r a step, and all have one variance.
    double sum = 0;
    for (int k = 0; k < kOctaves; ++k) {
        sum += std::pow(1.0 - 1.0 / static_cast<double>(1 << (k + 1)), lagSteps);
    }
    return sum / kOctaves;
}

double driftMeanShare(std::int64_t steps)
{
    if (steps < 1) {
        return 1;
    }
    const auto n = static_cast<double>(steps);
    double sum = 0;
    for (int k = 0; k < kOctaves; ++k) {
        // The variance of the mean of n steps of one octave's wander, in closed form.
        const double r = 1.0 - 1.0 / static_cast<double>(1 << (k + 1));
        const double pairs = r / (1 - r) - r * (1 - std::pow(r, n)) / (n * (1 - r) * (1 - r));
        sum += (1 + 2 * pairs) / n;
    }
    return sum / kOctaves;
}

} // namespace tokka
