// How well notes fit a grid, and when the other grid fits them clearly
// better: one rule and one piece of advice for the song command and the
// learners.
#pragma once

#include <cmath>
#include <cstddef>

#include "model/settings.h"

namespace tokka {

// The mean distance of the notes from their nearest steps, as a share of a
// step (0 on the grid, 0.25 for notes at random ticks).
template <typename Notes>
double misfitOf(const Notes& notes, int division, Grid grid)
{
    double sum = 0;
    for (const auto& n : notes) {
        const double place = static_cast<double>(n.tick) * stepsPerQuarterOf(grid) / division;
        sum += std::abs(place - std::round(place));
    }
    return notes.empty() ? 0 : sum / static_cast<double>(notes.size());
}

constexpr Grid otherGridOf(Grid grid) { return grid == Grid::Shuffle ? Grid::Straight : Grid::Shuffle; }

// The notes sit off the grid, and half as far from the other one.
inline bool otherGridFitsBetter(double misfit, double otherMisfit)
{
    return misfit > 0.1 && otherMisfit < 0.5 * misfit;
}

// What a musician is told then.
constexpr const char* otherGridAdvice(Grid grid)
{
    return grid == Grid::Shuffle ? "its notes fit sixteenths better: leave out --shuffle"
                                 : "its notes fit the shuffle grid better: --shuffle reads them on it";
}

} // namespace tokka
