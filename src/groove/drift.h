// A slow wander that all groups share: the start of every step moved by a
// deviation with memory from step to step, whose spectrum falls as 1/f, as
// the timing of drummers does, and unlike the jitter drawn afresh each step.
#pragma once

#include <cstdint>

namespace tokka {

// The most a step's length may change by the drift, in ticks: a step's
// remainder stays one byte (120 + 8 = 128 ticks at the most), and a
// slow wander never needs more.
constexpr int kMaxDriftPerStep = 8;

// Fills starts[0..steps] with each step's start, in ticks, against the
// grid: starts[0] is 0, and the others wander with a standard deviation
// of about sdTicks. The same seed gives the same drift on every machine.
void makeDrift(std::uint32_t seed, int steps, double sdTicks, std::int16_t* starts);

// The correlation of the drift at two steps lagSteps apart.
double driftCorrelation(int lagSteps);

// Of the drift's variance, the share a take of this many steps holds in its
// own mean: a listener measures a take against its own places, so that
// share is not heard as drift.
double driftMeanShare(std::int64_t steps);

} // namespace tokka
