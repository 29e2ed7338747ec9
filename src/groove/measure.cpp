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

double sdOf(const std::vector<double>& values)
{
    const double m = meanOf(values);
    const double sum =
        std::accumulate(values.begin(), values.end(), 0.0, [m](double s, double v) { return s + (v - m) * (v - m); });
    return values.size() > 1 ? std::sqrt(sum / static_cast<double>(values.size() - 1)) : 0;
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

double robustSpreadOf(const std::vector<double>& values, double unit)
{
    std::vector<TimedNote> notes(values.size());
    std::transform(values.begin(), values.end(), notes.begin(), [](double v) { return TimedNote{0, v}; });
    return localRobustSpread(notes, unit, 1);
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

// The exponent of detrended fluctuation analysis of a series: 0.5 for
// independent values, 1 for 1/f noise. Windows of 4 to a quarter of the
// series, each detrended by its own straight line.
double dfaExponent(const std::vector<double>& x)
{
    const double m = meanOf(x);
    std::vector<double> profile(x.size());
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += x[i] - m;
        profile[i] = sum;
    }
    std::vector<double> logN;
    std::vector<double> logF;
    for (double size = 4; size <= static_cast<double>(x.size()) / 4; size *= 1.4142) {
        const auto n = static_cast<std::size_t>(size);
        double squares = 0;
        std::size_t count = 0;
        for (std::size_t start = 0; start + n <= profile.size(); start += n) {
            // Least-squares line through the window.
            double st = 0;
            double sy = 0;
            double stt = 0;
            double sty = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const auto t = static_cast<double>(i);
                st += t;
                sy += profile[start + i];
                stt += t * t;
                sty += t * profile[start + i];
            }
            const auto dn = static_cast<double>(n);
            const double slope = (dn * sty - st * sy) / (dn * stt - st * st);
            const double cut = (sy - slope * st) / dn;
            for (std::size_t i = 0; i < n; ++i) {
                const double e = profile[start + i] - (cut + slope * static_cast<double>(i));
                squares += e * e;
            }
            count += n;
        }
        logN.push_back(std::log(static_cast<double>(n)));
        logF.push_back(0.5 * std::log(squares / static_cast<double>(count)));
    }
    const double mn = meanOf(logN);
    const double mf = meanOf(logF);
    double num = 0;
    double den = 0;
    for (std::size_t i = 0; i < logN.size(); ++i) {
        num += (logN[i] - mn) * (logF[i] - mf);
        den += (logN[i] - mn) * (logN[i] - mn);
    }
    return num / den;
}

double lagOneCorrelation(const std::vector<double>& x)
{
    const double m = meanOf(x);
    double num = 0;
    double den = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        den += (x[i] - m) * (x[i] - m);
        if (i > 0) {
            num += (x[i] - m) * (x[i - 1] - m);
        }
    }
    return den > 0 ? num / den : 0;
}

double correlationOf(const std::vector<double>& a, const std::vector<double>& b)
{
    const double ma = meanOf(a);
    const double mb = meanOf(b);
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

} // namespace tokka
