// The bars of a MIDI file as its meters make them: a meter starts a bar
// where it stands, a bar is its beats long, and before any meter the file
// is in 4/4. Times are kept in 64ths of a tick, so that a bar of any meter a
// file can give (a beat of 1/2^6 at the least) is a whole number of them.
#pragma once

#include <cstdint>
#include <vector>

#include "model/midi_record.h"
#include "model/settings.h"

namespace tokka {

constexpr std::uint64_t kFine = 64;

struct Meter {
    int beats = 4;
    int unitPower = 2;
};

inline std::uint64_t fineBarLength(const Meter& m, int division)
{
    return static_cast<std::uint64_t>(m.beats) * static_cast<std::uint64_t>(division) * 4 * kFine >>
           static_cast<unsigned>(m.unitPower);
}

// The step a tick is nearest on the grid, halves up.
inline std::uint64_t nearestStep(std::uint64_t tick, int division, Grid grid)
{
    const std::uint64_t scaled = tick * static_cast<std::uint64_t>(stepsPerQuarterOf(grid));
    const auto d = static_cast<std::uint64_t>(division);
    return (2 * scaled + d) / (2 * d);
}

// The first step at or after a point of the fine time line.
inline std::int64_t firstStepFrom(std::uint64_t fine, int division, Grid grid)
{
    const auto per = static_cast<std::uint64_t>(division) * kFine; // fine units a quarter
    const auto spq = static_cast<std::uint64_t>(stepsPerQuarterOf(grid));
    return static_cast<std::int64_t>((fine * spq + per - 1) / per);
}

// The bars of the file one after another.
struct BarWalk {
    const MidiRecord& record;
    Meter meter;
    std::size_t next = 0; // the next meter to come
    std::uint64_t at = 0; // where the bar begins, fine
};

inline void enterMeters(BarWalk& w)
{
    const std::vector<MeterPoint>& meters = w.record.meters;
    while (w.next < meters.size() && meters[w.next].tick * kFine <= w.at) {
        w.meter = {meters[w.next].beats, meters[w.next].unitPower};
        ++w.next;
    }
}

inline BarWalk startBars(const MidiRecord& record)
{
    BarWalk w{record, Meter{}, 0, 0};
    enterMeters(w);
    return w;
}

// On to the next bar's start.
inline void nextBar(BarWalk& w)
{
    std::uint64_t end = w.at + fineBarLength(w.meter, w.record.division);
    const std::vector<MeterPoint>& meters = w.record.meters;
    if (w.next < meters.size() && meters[w.next].tick * kFine < end) {
        end = meters[w.next].tick * kFine; // a meter that comes early cuts the bar short
    }
    w.at = end;
    enterMeters(w);
}

// The bars of the pattern on the grid, as the file's meters make them: the
// first step of each, and one past the last bar's end.

inline std::vector<std::int64_t> barStartsOf(const MidiRecord& record, Grid grid, std::int64_t steps)
{
    std::vector<std::int64_t> starts = {0};
    BarWalk w = startBars(record);
    while (starts.back() < steps) {
        nextBar(w);
        const std::int64_t step = firstStepFrom(w.at, record.division, grid);
        if (step > starts.back()) {
            starts.push_back(step);
        }
    }
    return starts;
}

} // namespace tokka
