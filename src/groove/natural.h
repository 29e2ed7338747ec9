// --natural: a preset played as a drummer's groove, by the groove's own
// player. Its jitter is divided among a part the groups share in each
// step, a slow drift they share, and a part of each group's own, so that
// the groups co-vary as a drummer's limbs do and the timing has memory,
// while every group keeps the spread its preset gives it.
#pragma once

#include "groove/timing.h"
#include "model/groove.h"
#include "model/settings.h"

namespace tokka {

// Of a group's variance: the share in the part drawn once per step for all
// groups, and, of the cymbal group's, the share in the drift; the rest is
// the group's own. The kick and snare groups, wider than the cymbals in
// every preset, have a smaller share in the drift and more of their own.
// The kick shares most, so that the widest group meets the hi-hat without
// flams; the snare least, so that the hand against the hi-hat goes with it
// as a drummer's does and not as one (at 0.40 each, a 4-mic set's snare and
// hi-hat correlated at 0.82-0.87).
constexpr double kSharedShares[kGroupCount] = {0.55, 0.20, 0.40}; // kick, snare, cymbal group
constexpr double kDriftShare = 0.40;

// How far the natural spread of a group reaches from its base on either
// side before its notes may meet the clamp: 2.6 spreads leave 0.5% beyond.
constexpr double kReach = 2.6;

// Spread of a group's jitter in ticks at the curve's tempo: the root mean
// square of the jitter over the draws of its range.
double jitterSpread(const JitterCurve& curve, int range);

// The same as a listener's measure of it would find: 1.4826 times the
// median absolute jitter, the standard deviation of a normal spread with the
// same middle half. The jitter of one draw has longer tails and a narrower
// middle than a normal spread; the sum of three parts is close to normal,
// and is given this spread, so that its middle half stays as wide.
double robustJitterSpread(const JitterCurve& curve, int range);

// --natural: a preset played as a drummer's groove. Its base offsets,
// genre shifts and jitter give each group's places and spreads in ms at
// the tempo; the drummer's shape around them is stated here: the shared
// part and the drift above, velocities with memory and a little earlier
// when loud, the backbeat laid back against the hi-hat, ghost notes late,
// and, where a preset pushes funk's "&", its "e" and "a" laid back. The
// typed levels, or a song's own velocities, stay the velocities' means.
// driftMs >= 0 is a drift given in place of the groove's own.
Groove naturalGroove(const GrooveParams& params, Grid grid, int tempo, double driftMs);

// How a preset's steps are drawn without --natural: the offsets they are
// drawn about, and the drift given with --drift.
struct PresetTiming {
    GrooveParams timed;
    double driftTicks = 0; // standard deviation of the drift; 0: none
};

PresetTiming presetTiming(const TakeFeel& feel, const GrooveParams& params, int tempo);

} // namespace tokka
