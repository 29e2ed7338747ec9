// The take's notes on their bars.
#include "groove/learn_meters.h"

#include <algorithm>
#include <numeric>

#include "groove/timing.h"
#include "model/song_plan.h"
#include "model/units.h"

namespace tokka {

int sectionSteps(const Groove& g, std::size_t section)
{
    return section == 0 ? g.barSteps : g.meters[section - 1].barSteps;
}

std::string sectionWhere(const Groove& g, std::size_t section)
{
    return section == 0 ? "" : " in bars of " + std::to_string(sectionSteps(g, section)) + " steps";
}

std::map<std::int64_t, int> notesByBarLength(const std::vector<std::int64_t>& steps,
                                             const std::vector<std::int64_t>& bars)
{
    std::map<std::int64_t, int> notes;
    for (const std::int64_t step : steps) {
        const auto next = std::upper_bound(bars.begin(), bars.end(), step);
        if (next != bars.begin() && next != bars.end()) {
            ++notes[*next - *(next - 1)];
        }
    }
    return notes;
}

void placeTake(PlacedTake& t, Grid grid, const std::vector<std::int64_t>& steps, const std::vector<std::int64_t>& bars,
               Groove& groove)
{
    for (const auto& [length, notes] : notesByBarLength(steps, bars)) {
        if (length != groove.barSteps && length <= kMostGrooveSteps && notes >= kLeastNotes) {
            groove.meters.push_back({static_cast<int>(length), {}, {}});
        }
    }
    t.sectionBars.assign(1 + groove.meters.size(), 0);
    t.sectionNotes.assign(1 + groove.meters.size(), 0);
    const auto meterOfLength = [&](std::int64_t length) {
        if (length == groove.barSteps) {
            return -1;
        }
        const int m = length > kMostGrooveSteps ? -1 : meterOf(groove, static_cast<int>(length));
        return m >= 0 ? m : -2;
    };
    for (std::size_t b = 0; b + 1 < bars.size(); ++b) {
        if (const int m = meterOfLength(bars[b + 1] - bars[b]); m >= -1) {
            ++t.sectionBars[sectionOfMeter(m)];
        }
    }
    const double stepTicks = t.take.division / static_cast<double>(stepsPerQuarterOf(grid));
    std::size_t bar = 0;
    std::vector<std::size_t> order(t.take.notes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return steps[a] < steps[b]; });
    for (const std::size_t i : order) {
        while (bar + 1 < bars.size() && bars[bar + 1] <= steps[i]) {
            ++bar;
        }
        const std::int64_t length = bar + 1 < bars.size() ? bars[bar + 1] - bars[bar] : 0;
        const int meter = length > 0 ? meterOfLength(length) : -2;
        if (meter < -1) {
            ++t.otherBars;
            if (std::find(t.otherLengths.begin(), t.otherLengths.end(), length) == t.otherLengths.end()) {
                t.otherLengths.push_back(static_cast<int>(std::min<std::int64_t>(length, kMostSongSteps)));
            }
            continue;
        }
        ++t.sectionNotes[sectionOfMeter(meter)];
        const double msPerTick = msPerTickOf(tempoAt(t.record, t.take.notes[i].tick), t.take.division);
        const double offset =
            (static_cast<double>(t.take.notes[i].tick) - static_cast<double>(steps[i]) * stepTicks) * msPerTick;
        t.placed.push_back({steps[i], static_cast<int>(steps[i] - bars[bar]), meter, offset, i});
    }
    t.barCount = static_cast<int>(bars.empty() ? 0 : bars.size() - 1);
}

std::int64_t mostPlayedBar(const std::vector<std::int64_t>& steps, const std::vector<std::int64_t>& bars)
{
    const std::map<std::int64_t, int> notes = notesByBarLength(steps, bars);
    std::int64_t most = 0;
    int mostNotes = 0;
    for (const auto& [length, count] : notes) {
        if (length <= kMostGrooveSteps && count > mostNotes) {
            most = length;
            mostNotes = count;
        }
    }
    const std::int64_t first = bars.size() > 1 ? bars[1] - bars[0] : 0;
    const auto firstNotes = notes.find(first);
    return firstNotes != notes.end() && first <= kMostGrooveSteps && firstNotes->second == mostNotes ? first : most;
}

} // namespace tokka
