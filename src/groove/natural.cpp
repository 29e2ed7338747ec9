// --natural.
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

// The ticks to add to every base so that each group's spread clears the
// start of its step, as far as that leaves it clear of the step's end.
int headroomFor(const GrooveParams& params, const double (&spread)[kGroupCount])
{
    const int lowestShift = std::min({0, params.rockShift, params.metalShift, params.funkShift});
    const int highestShift = std::max({0, params.rockShift, params.metalShift, params.funkShift});
    double wantedBelow = 0;
    double roomAbove = kMaxOffset;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const int base = params.*kGroupOffset[g];
        wantedBelow = std::max(wantedBelow, kReach * spread[g] - (base + lowestShift));
        roomAbove = std::min(roomAbove, kMaxOffset - (base + highestShift + kReach * spread[g]));
    }
    // Where both ends cannot be cleared, the spread sits in the middle.
    const double headroom = std::max(0.0, std::min(wantedBelow, (wantedBelow + roomAbove) / 2));
    return static_cast<int>(std::ceil(headroom));
}

} // namespace

NaturalFeel naturalFeel(const GrooveParams& params, const JitterCurve& curve)
{
    double spread[kGroupCount];
    double wanted[kGroupCount]; // the spread each group keeps
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        spread[g] = jitterSpread(curve, params.*kGroupJitter[g]);
        wanted[g] = robustJitterSpread(curve, params.*kGroupJitter[g]);
    }
    // The drift follows the hi-hat, the part every take is heard against;
    // without cymbal jitter, the widest group.
    const double reference =
        wanted[kCymbalGroup] > 0 ? wanted[kCymbalGroup] : std::max({wanted[0], wanted[1], wanted[2]});
    NaturalFeel feel;
    feel.driftTicks = std::sqrt(kDriftShare) * reference;
    feel.headroom = headroomFor(params, wanted);
    feel.mix.shared = true;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        if (spread[g] <= 0) {
            continue; // no jitter: nothing to divide
        }
        // What the shared part and the drift leave of the group's variance is its own.
        const double drift =
            std::min(1.0 - kSharedShares[g], feel.driftTicks * feel.driftTicks / (wanted[g] * wanted[g]));
        const double scale = wanted[g] / spread[g];
        feel.mix.sharedWeight[g] = std::sqrt(kSharedShares[g]) * scale;
        feel.mix.ownWeight[g] = std::sqrt(1.0 - kSharedShares[g] - drift) * scale;
    }
    return feel;
}

PresetTiming presetTiming(const TakeFeel& feel, const GrooveParams& params, const JitterCurve& curve, int tempo)
{
    PresetTiming timing;
    timing.timed = params;
    const NaturalFeel natural = feel.natural ? naturalFeel(params, curve) : NaturalFeel{};
    timing.mix = natural.mix;
    for (const auto offset : kGroupOffset) {
        timing.timed.*offset += natural.headroom;
    }
    timing.driftTicks = feel.driftMs >= 0 ? feel.driftMs * ticksPerMsAt(tempo) : natural.driftTicks;
    return timing;
}

} // namespace tokka
