// How a take's timing is measured, as a listener's figures: where each group
// sits against the grid, and its local spread, the robust standard deviation
// of its offsets after each position in the bar has its own mean taken out,
// so that genre shifts do not count as spread. Drummers' figures in the
// Groove MIDI Dataset are measured so; bench/feel and --learn-preset both
// measure with these.
#pragma once

#include <vector>

#include "model/settings.h"

namespace tokka {

// A note of a group: its step, and how far from the step's place on the grid
// it sounds, in ms (negative: early).
struct TimedNote {
    int step;
    double offset;
};

double meanOf(const std::vector<double>& values);

// The median of values each spread evenly over [v - width/2, v + width/2]:
// whole ticks then give a figure that moves smoothly with the settings.
double spreadMedian(const std::vector<double>& values, double width);

// A bar of 4/4: 16 straight sixteenths, or 24 steps of a shuffle grid.
constexpr int barStepsOf(Grid grid) { return grid == Grid::Shuffle ? 24 : 16; }

// The offsets less the mean of their position in a bar of barSteps steps.
std::vector<double> residualsByBarPosition(const std::vector<TimedNote>& notes, int barSteps = 16);

// 1.4826 x the median absolute deviation of the residuals, each spread over
// a tick of tickMs.
double localRobustSpread(const std::vector<TimedNote>& notes, double tickMs, int barSteps = 16);

// The mean offset on the "&" sixteenths (step mod 4 = 2) less the mean on
// the beat (mod 4 = 0).
double andShift(const std::vector<TimedNote>& notes);

} // namespace tokka
