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
// it sounds, in ms (negative: early). Notes alike may be counted once with
// their number as the weight: a take's offsets are whole ticks, so the tens
// of thousands of notes of a learner's takes fall into a few hundred.
struct TimedNote {
    int step;
    double offset;
    double weight = 1;
};

double meanOf(const std::vector<double>& values);

// The sample standard deviation; 0 for fewer than two values.
double sdOf(const std::vector<double>& values);
double meanOffset(const std::vector<TimedNote>& notes); // weighted

// The factor from a median absolute deviation to the standard deviation of
// a normal spread with the same middle half.
constexpr double kMadToSpread = 1.4826;

// An interval a value is spread evenly over.
struct SpreadValue {
    double from;
    double to; // > from
    double weight = 1;
};

// The median of values spread evenly over their intervals: the smallest m
// where half the weight lies below. Exact, from the intervals' ends in order.
double medianOfSpread(const std::vector<SpreadValue>& values);

// A bar of 4/4: 16 straight sixteenths, or 24 steps of a shuffle grid.
constexpr int barStepsOf(Grid grid) { return 4 * stepsPerQuarterOf(grid); }

// The offsets less the mean of their position in a bar of barSteps steps.
std::vector<double> residualsByBarPosition(const std::vector<TimedNote>& notes, int barSteps = 16);

// kMadToSpread x the median absolute deviation of the residuals, each
// spread over a tick of tickMs, so that whole ticks give a figure that
// moves smoothly with the settings.
double localRobustSpread(const std::vector<TimedNote>& notes, double tickMs, int barSteps = 16);

// localRobustSpread of plain values that come in whole units of unit
// (ticks, or steps of velocity), their own mean taken out.
double robustSpreadOf(const std::vector<double>& values, double unit);

// The mean offset on the "&" sixteenths (step mod 4 = 2) less the mean on
// the beat (mod 4 = 0).
double andShift(const std::vector<TimedNote>& notes);

// The exponent of detrended fluctuation analysis of a series: 0.5 for
// independent values, 1 for 1/f noise.
double dfaExponent(const std::vector<double>& x);

// The lag-1 autocorrelation of a series.
double lagOneCorrelation(const std::vector<double>& x);

// The correlation of two series of one length; 0 where either is constant.
double correlationOf(const std::vector<double>& a, const std::vector<double>& b);

} // namespace tokka
