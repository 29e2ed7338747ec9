// How well notes fit a grid, and when the other grid fits them clearly
// better: one rule and one piece of advice for the song command and the
// learners.
#pragma once

#include <cmath>
#include <cstddef>

#include "model/settings.h"
#include "model/units.h"

namespace tokka {

constexpr Grid otherGridOf(Grid grid) { return grid == Grid::Shuffle ? Grid::Straight : Grid::Shuffle; }

// The mean distance of the notes from their nearest steps, as a share of a
// step (0 on the grid, 0.25 for notes at random ticks).
template <typename Notes>
double misfitOf(const Notes& notes, int division, Grid grid)
{
    double sum = 0;
    for (const auto& n : notes) {
        const double place = static_cast<double>(n.tick) * stepsPerQuarterOf(grid) / division;
        sum += std::abs(place - static_cast<double>(roundedHalfAwayWide(place)));
    }
    return notes.empty() ? 0 : sum / static_cast<double>(notes.size());
}

// How far the notes' places within their steps gather, against notes at
// random ticks: Rayleigh's z, the notes' count times the squared length of
// the mean of their phases as unit vectors. Random ticks give about 1 (more
// than 10 once in 20,000); a take played to the grid, with a drummer's
// spread, gives tens or hundreds.
template <typename Notes>
double gridPull(const Notes& notes, int division, Grid grid)
{
    double x = 0;
    double y = 0;
    for (const auto& n : notes) {
        const double place = static_cast<double>(n.tick) * stepsPerQuarterOf(grid) / division;
        const double angle = 2 * 3.14159265358979323846 * (place - std::floor(place));
        x += std::cos(angle);
        y += std::sin(angle);
    }
    return notes.empty() ? 0 : (x * x + y * y) / static_cast<double>(notes.size());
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
