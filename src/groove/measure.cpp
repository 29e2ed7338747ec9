// How a take's timing is measured.
#include "groove/measure.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tokka {

double meanOf(const std::vector<double>& values)
{
    const double sum = std::accumulate(values.begin(), values.end(), 0.0);
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

double meanOffset(const std::vector<TimedNote>& notes)
{
    double sum = 0;
    double weight = 0;
    for (const TimedNote& n : notes) {
        sum += n.weight * n.offset;
        weight += n.weight;
    }
    return weight == 0 ? 0.0 : sum / weight;
}

double medianOfSpread(const std::vector<SpreadValue>& values)
{
    // The weight below m grows linearly between the intervals' ends, by the
    // weight over the width of each interval m is inside, so walking the
    // ends in order finds the piece where it reaches half.
    struct End {
        double at;
        double slope; // change of the weight's growth here
    };
    std::vector<End> ends;
    ends.reserve(2 * values.size());
    double half = 0;
    for (const SpreadValue& v : values) {
        ends.push_back({v.from, v.weight / (v.to - v.from)});
        ends.push_back({v.to, -v.weight / (v.to - v.from)});
        half += v.weight / 2;
    }
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.at < b.at; });
    double weight = 0;
    double slope = 0;
    double at = ends.empty() ? 0 : ends.front().at;
    for (const End& e : ends) {
        const double reached = weight + slope * (e.at - at);
        if (reached >= half && slope > 0) {
            return at + (half - weight) / slope;
        }
        weight = reached;
        at = e.at;
        slope += e.slope;
    }
    return at;
}

std::vector<double> residualsByBarPosition(const std::vector<TimedNote>& notes, int barSteps)
{
    // Summed in the notes' order, as the mean of each position's own list would be.
    std::vector<double> sum(static_cast<std::size_t>(barSteps), 0.0);
    std::vector<double> weight(static_cast<std::size_t>(barSteps), 0.0);
    for (const TimedNote& n : notes) {
        const auto p = static_cast<std::size_t>(n.step % barSteps);
        sum[p] += n.weight * n.offset;
        weight[p] += n.weight;
    }
    for (std::size_t p = 0; p < sum.size(); ++p) {
        sum[p] = weight[p] == 0 ? 0.0 : sum[p] / weight[p];
    }
    std::vector<double> r(notes.size());
    std::transform(notes.begin(), notes.end(), r.begin(),
                   [&](const TimedNote& n) { return n.offset - sum[static_cast<std::size_t>(n.step % barSteps)]; });
    return r;
}

double localRobustSpread(const std::vector<TimedNote>& notes, double tickMs, int barSteps)
{
    if (notes.empty()) {
        return 0.0;
    }
    const std::vector<double> r = residualsByBarPosition(notes, barSteps);
    std::vector<SpreadValue> spread(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        spread[i] = {r[i] - tickMs / 2, r[i] + tickMs / 2, notes[i].weight};
    }
    const double centre = medianOfSpread(spread);
    // Each |r - centre| is spread over a tick as well: near 0 that is a little off
    // from folding the spread value, which moves the figure by far less than a tick.
    for (std::size_t i = 0; i < r.size(); ++i) {
        const double d = std::abs(r[i] - centre);
        spread[i] = {d - tickMs / 2, d + tickMs / 2, notes[i].weight};
    }
    return kMadToSpread * medianOfSpread(spread);
}

double andShift(const std::vector<TimedNote>& notes)
{
    std::vector<TimedNote> onAnd;
    std::vector<TimedNote> onBeat;
    for (const TimedNote& n : notes) {
        if (n.step % 4 == 2) {
            onAnd.push_back(n);
        } else if (n.step % 4 == 0) {
            onBeat.push_back(n);
        }
    }
    return meanOffset(onAnd) - meanOffset(onBeat);
}

} // namespace tokka
