// --natural: how a preset's jitter is divided among a part the groups share
// in each step, a slow drift they share, and a part of each group's own,
// so that the groups co-vary as a drummer's limbs do and the timing has
// memory, while every group keeps the spread its preset gives it.
#pragma once

#include "groove/timing.h"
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
constexpr double kSharedShares[kGroupCount] = {0.55, 0.25, 0.40}; // kick, snare, cymbal group
constexpr double kDriftShare = 0.40;

// How far the natural spread of a group reaches from its base on either
// side before its notes may meet the clamp: 2.6 spreads leave 0.5% beyond.
constexpr double kReach = 2.6;

struct NaturalFeel {
    JitterMix mix;
    double driftTicks = 0; // standard deviation of the drift
    // Ticks added to every group's base offset, so that the spread of none
    // of them runs into the start of its step, where the clamp would pile
    // it up. All groups move alike, and the shift onto the grid takes the
    // same ticks back: only the clamp sees them.
    int headroom = 0;
};

// Spread of a group's jitter in ticks at the curve's tempo: the root mean
// square of the jitter over the draws of its range.
double jitterSpread(const JitterCurve& curve, int range);

// The same as a listener's measure of it would find: 1.4826 times the
// median absolute jitter, the standard deviation of a normal spread with the
// same middle half. The jitter of one draw has longer tails and a narrower
// middle than a normal spread; the sum of three parts is close to normal,
// and is given this spread, so that its middle half stays as wide.
double robustJitterSpread(const JitterCurve& curve, int range);

NaturalFeel naturalFeel(const GrooveParams& params, const JitterCurve& curve);

// How a preset's steps are drawn for a take's feel at a tempo: the offsets
// they are drawn about, how their jitter is mixed, and the drift.
struct PresetTiming {
    GrooveParams timed;    // the preset, its base offsets raised by --natural's headroom
    JitterMix mix;         // --natural's shared part, or none
    double driftTicks = 0; // standard deviation of the drift; 0: none
};

// The timing at tempo, whose jitter curve is curve.
PresetTiming presetTiming(const TakeFeel& feel, const GrooveParams& params, const JitterCurve& curve, int tempo);

} // namespace tokka
