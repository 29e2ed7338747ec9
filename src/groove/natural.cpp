// --natural: a preset as a drummer's groove.
#include "groove/natural.h"

#include <vector>

#include "groove/measure.h"
#include "model/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace tokka {

double jitterSpread(const JitterCurve& curve, int range)
{
    double sum = 0;
    for (int d = -range; d <= range; ++d) {
        const double j = jitterOf(curve, d);
        sum += j * j;
    }
    return std::sqrt(sum / (2 * range + 1));
}

double robustJitterSpread(const JitterCurve& curve, int range)
{
    // Each whole-tick jitter spread evenly over the tick around it, as a
    // listener's clock would find it, so that the figure moves smoothly with
    // the range instead of in steps of a tick: |j + u| for u even on
    // [-0.5, 0.5], which folds onto [0, 0.5] where j is 0.
    std::array<int, 2 * kMaxOffset + 1> count{}; // draws by their jitter's size in whole ticks
    for (int d = -range; d <= range; ++d) {
        ++count[static_cast<std::size_t>(std::min(std::abs(jitterOf(curve, d)), 2 * kMaxOffset))];
    }
    std::vector<SpreadValue> deviations; // by size, the draws alike as one
    for (std::size_t j = 0; j < count.size(); ++j) {
        const auto ticks = static_cast<double>(j);
        if (count[j] > 0) {
            deviations.push_back(j == 0 ? SpreadValue{0, 0.5, static_cast<double>(count[j])}
                                        : SpreadValue{ticks - 0.5, ticks + 0.5, static_cast<double>(count[j])});
        }
    }
    // The share of them below m, summed in the order of the draws.
    auto withinShare = [&](double m) {
        double share = 0;
        for (int d = -range; d <= range; ++d) {
            const double j = std::abs(jitterOf(curve, d));
            share += j == 0 ? std::min(1.0, 2 * m) : std::clamp(m - (j - 0.5), 0.0, 1.0);
        }
        return share / (2 * range + 1);
    };
    // The figure is the median as sixty halvings of [0, 2 x kMaxOffset] find
    // it from that sum, which takes against the same seed have always been
    // made with. The sum is monotone in m, so the halving's every step is
    // decided by the first double where it reaches half, found a few ulps
    // from the exact median.
    double reach = medianOfSpread(deviations);
    if (withinShare(reach) >= 0.5) {
        while (withinShare(std::nextafter(reach, 0.0)) >= 0.5) {
            reach = std::nextafter(reach, 0.0);
        }
    } else {
        do {
            reach = std::nextafter(reach, 2.0 * kMaxOffset);
        } while (withinShare(reach) < 0.5);
    }
    double low = 0;
    double high = 2 * kMaxOffset;
    for (int i = 0; i < 60; ++i) {
        const double m = (low + high) / 2;
        (m < reach ? low : high) = m;
    }
    return kMadToSpread * (low + high) / 2;
}

namespace {

// The drummer's shape a preset's own values do not give, as figures.
// Velocity deviations with memory from note to note and a little louder
// when early: Räsänen et al. (2015) found both in a played hi-hat; the
// figures are chosen inside the bands real takes show (lag-1 0.25..0.5,
// r -0.35..-0.1).
constexpr double kVelocityMemory = 0.35;
constexpr double kVelocityTiming = -0.22;
// The snare laid back: never ahead of the hi-hat, as the "laid-back"
// backbeat of Danielsen (2010) is not; 1.5 ms is ours, under a listener's
// threshold for two onsets.
constexpr double kLaidBackMs = 1.5;
// Ghost notes, played low as the stick falls back, come later still: ours.
constexpr double kGhostLateMs = 4.0;
// A pushed "&" with its "e" and "a" laid back: the sixteenth swing of funk
// drum breaks, which Frane (2017) measured as small; 3% of an eighth is ours.
constexpr double kFunkLaidBack = 0.03;
// No flams are added: the spreads and the shared part alone put 2-15% of
// the steps where groups meet 20 ms or more apart, inside the 16% real
// takes show (bench/feel); more would widen the kick past its band.

// Each group's place means, from the preset's offsets and genre shifts in
// ticks against the kick's, its spread and its share in the shared part.
void placeTimings(Groove& g, const GrooveParams& params, const double (&spread)[kGroupCount], double tickMs)
{
    const Grid grid = g.grid;
    const double eighthMs = 30000.0 / g.tempo;
    for (std::size_t i = 0; i < kGroupCount; ++i) {
        for (int p = 0; p < g.barSteps; ++p) {
            const int shift = grid == Grid::Straight ? genreShift(p, params) : 0;
            double mean = (params.*kGroupOffset[i] - params.kickOffset + shift) * tickMs;
            if (grid == Grid::Straight && params.funkShift < 0 && p % 2 == 1) {
                mean += kFunkLaidBack * eighthMs;
            }
            g.timing[i].push_back({mean, spread[i], 1});
        }
        // Of the deviation the drift leaves, the share the groups' shared part takes.
        const double drift =
            spread[i] > 0 ? std::min(1.0 - kSharedShares[i], g.driftMs * g.driftMs / (spread[i] * spread[i])) : 0;
        g.groupShared[i] = std::min(1.0, kSharedShares[i] / (1 - drift));
    }
    // Base offsets are kept against the kick's; the hi-hat, which the take
    // is shifted onto the grid by, sits where its offset is among them.
    for (int p = 0; p < g.barSteps; ++p) {
        double& snare = g.timing[kSnareGroup][static_cast<std::size_t>(p)].mean;
        snare = std::max(snare, g.timing[kCymbalGroup][static_cast<std::size_t>(p)].mean + kLaidBackMs);
    }
}

} // namespace

Groove naturalGroove(const GrooveParams& params, Grid grid, int tempo, double driftMs)
{
    const JitterCurve curve = makeJitterCurve(tempo);
    const double scale = shuffleScaleOf(grid);
    const double tickMs = msPerTickAt(tempo, kTicksPerQuarterNote) * scale;
    Groove g;
    g.grid = grid;
    g.barSteps = 4 * stepsPerQuarterOf(grid);
    g.tempo = tempo;
    double spread[kGroupCount];
    for (std::size_t i = 0; i < kGroupCount; ++i) {
        spread[i] = robustJitterSpread(curve, params.*kGroupJitter[i]) * tickMs;
    }
    // The drift follows the hi-hat, the part every take is heard against;
    // without cymbal jitter, the widest group.
    const double reference =
        spread[kCymbalGroup] > 0 ? spread[kCymbalGroup] : std::max({spread[0], spread[1], spread[2]});
    g.driftMs = driftMs >= 0 ? driftMs : std::sqrt(kDriftShare) * reference;
    g.driftExponent = 1;
    placeTimings(g, params, spread, tickMs);
    g.shared = kSharedShares[kCymbalGroup];
    const double r = params.velocityJitter;
    const double velocitySpread = std::sqrt(r * (r + 1) / 3); // of an even draw of -r..r
    for (auto& byPlace : g.velocity) {
        byPlace.assign(static_cast<std::size_t>(g.barSteps), GrooveCell{0, velocitySpread, 1});
    }
    g.velocityMemory = kVelocityMemory;
    g.velocityTiming = kVelocityTiming;
    g.voices.fill(VoiceCoupling{kVelocityMemory, kVelocityTiming, 1});
    g.ghostMs = kGhostLateMs;
    return g;
}

PresetTiming presetTiming(const TakeFeel& feel, const GrooveParams& params, int tempo)
{
    PresetTiming timing;
    timing.timed = params;
    timing.driftTicks = feel.driftMs >= 0 ? feel.driftMs * ticksPerMsAt(tempo) : 0;
    return timing;
}

} // namespace tokka
