// How well notes fit a grid, and when the other grid fits them clearly
// better: one rule and one piece of advice for the song command and the
// learners.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/settings.h"
#include "model/units.h"

namespace tokka {

constexpr Grid otherGridOf(Grid grid) { return grid == Grid::Shuffle ? Grid::Straight : Grid::Shuffle; }

// The notes counted by their ticks' places within a quarter: all either
// grid's fit asks of them, at the cost of one count a note.
struct QuarterPlaces {
    int division = 480;
    std::vector<std::uint32_t> count; // by tick modulo the division
    std::size_t notes = 0;
};

template <typename Notes>
QuarterPlaces quarterPlacesOf(const Notes& notes, int division)
{
    QuarterPlaces q;
    q.division = division;
    q.count.assign(static_cast<std::size_t>(division), 0);
    q.notes = notes.size();
    const auto d = static_cast<std::uint64_t>(division);
    for (const auto& n : notes) {
        ++q.count[static_cast<std::size_t>(static_cast<std::uint64_t>(n.tick) % d)];
    }
    return q;
}

// Where each place of a quarter falls within its step of the grid, in
// divisions of a quarter: 0 on the step, under the division.
inline std::uint64_t withinStep(std::uint64_t place, int division, Grid grid)
{
    return place * static_cast<std::uint64_t>(stepsPerQuarterOf(grid)) % static_cast<std::uint64_t>(division);
}

// The mean distance of the notes from their nearest steps, as a share of a
// step (0 on the grid, 0.25 for notes at random ticks).
inline double misfitOf(const QuarterPlaces& q, Grid grid)
{
    double sum = 0;
    for (std::size_t p = 0; p < q.count.size(); ++p) {
        if (q.count[p] != 0) {
            const std::uint64_t s = withinStep(p, q.division, grid);
            const std::uint64_t off = std::min<std::uint64_t>(s, static_cast<std::uint64_t>(q.division) - s);
            sum += q.count[p] * (static_cast<double>(off) / q.division);
        }
    }
    return q.notes == 0 ? 0 : sum / static_cast<double>(q.notes);
}

// How far the notes' places within their steps gather, against notes at
// random ticks: Rayleigh's z, the notes' count times the squared length of
// the mean of their phases as unit vectors. Random ticks give about 1 (more
// than 10 once in 20,000); a take played to the grid, with a drummer's
// spread, gives tens or hundreds.
inline double gridPull(const QuarterPlaces& q, Grid grid)
{
    double x = 0;
    double y = 0;
    for (std::size_t p = 0; p < q.count.size(); ++p) {
        if (q.count[p] != 0) {
            const double angle =
                2 * 3.14159265358979323846 * static_cast<double>(withinStep(p, q.division, grid)) / q.division;
            x += q.count[p] * std::cos(angle);
            y += q.count[p] * std::sin(angle);
        }
    }
    return q.notes == 0 ? 0 : (x * x + y * y) / static_cast<double>(q.notes);
}

// Below this on both grids, a take's notes keep to neither any more than random ticks would.
constexpr double kLeastGridPull = 10;

// The notes sit off the grid, and half as far in time from the other one:
// each misfit is a share of its own grid's step, and a shuffle step is two
// thirds of a sixteenth, so they are compared in quarters.
inline bool otherGridFitsBetter(double misfit, double otherMisfit, Grid grid)
{
    const double quarters = misfit / stepsPerQuarterOf(grid);
    const double otherQuarters = otherMisfit / stepsPerQuarterOf(otherGridOf(grid));
    return misfit > 0.1 && otherQuarters < 0.5 * quarters;
}

// What a musician is told then.
constexpr const char* otherGridAdvice(Grid grid)
{
    return grid == Grid::Shuffle ? "its notes fit sixteenths better: leave out --shuffle"
                                 : "its notes fit the shuffle grid better: --shuffle reads them on it";
}

} // namespace tokka
