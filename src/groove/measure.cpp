// How a take's timing is measured.
#include "groove/measure.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace tokka {

double meanOf(const std::vector<double>& values)
{
    const double sum = std::accumulate(values.begin(), values.end(), 0.0);
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

double spreadMedian(const std::vector<double>& values, double width)
{
    if (values.empty()) {
        return 0.0;
    }
    auto below = [&](double m) {
        const double share = std::accumulate(values.begin(), values.end(), 0.0, [&](double sum, double v) {
            return sum + std::clamp((m - (v - width / 2)) / width, 0.0, 1.0);
        });
        return share / static_cast<double>(values.size());
    };
    double lo = *std::min_element(values.begin(), values.end()) - width;
    double hi = *std::max_element(values.begin(), values.end()) + width;
    for (int i = 0; i < 60; ++i) {
        const double m = (lo + hi) / 2;
        (below(m) < 0.5 ? lo : hi) = m;
    }
    return (lo + hi) / 2;
}

std::vector<double> residualsByBarPosition(const std::vector<TimedNote>& notes, int barSteps)
{
    std::map<int, std::vector<double>> byPosition;
    for (const TimedNote& n : notes) {
        byPosition[n.step % barSteps].push_back(n.offset);
    }
    std::map<int, double> positionMean;
    for (const auto& [position, offsets] : byPosition) {
        positionMean[position] = meanOf(offsets);
    }
    std::vector<double> r(notes.size());
    std::transform(notes.begin(), notes.end(), r.begin(),
                   [&](const TimedNote& n) { return n.offset - positionMean[n.step % barSteps]; });
    return r;
}

double localRobustSpread(const std::vector<TimedNote>& notes, double tickMs, int barSteps)
{
    const std::vector<double> r = residualsByBarPosition(notes, barSteps);
    const double centre = spreadMedian(r, tickMs);
    // Each |r - centre| is spread over a tick as well: near 0 that is a little off
    // from folding the spread value, which moves the figure by far less than a tick.
    std::vector<double> deviations(r.size());
    std::transform(r.begin(), r.end(), deviations.begin(), [centre](double x) { return std::abs(x - centre); });
    return 1.4826 * spreadMedian(deviations, tickMs);
}

double andShift(const std::vector<TimedNote>& notes)
{
    std::vector<double> onAnd;
    std::vector<double> onBeat;
    for (const TimedNote& n : notes) {
        if (n.step % 4 == 2) {
            onAnd.push_back(n.offset);
        } else if (n.step % 4 == 0) {
            onBeat.push_back(n.offset);
        }
    }
    return meanOf(onAnd) - meanOf(onBeat);
}

} // namespace tokka
