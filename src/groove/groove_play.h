// Playing a groove: each step's groups at the times the groove gives their
// place in the bar, with its spread, the part of it the groups share and
// its drift, and each voice's velocity at its place, with its memory and
// its coupling to the timing. The one rule for a pattern and for a song.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "groove/random.h"
#include "model/groove.h"
#include "model/units.h"

namespace tokka {

// Close to a normal draw of unit variance: the sum of four even ones, four
// bytes of a value, which rounds alike on every machine and has no tails to
// clamp; a step of 0.007 of a spread is finer than any tick or velocity.
double normalDraw(GrooveRandom& rng);

// The generator moved on as that many draws move it.
void skipDraws(GrooveRandom& rng, int draws);

// Of a step's groups, the one a flam moves, drawn by the groove's shares
// from u, 0 <= u < 1; kGroupCount where none does, or fewer than two play.
std::size_t flamGroupOf(const std::array<double, kGroupCount>& flamBy, std::uint8_t groups, double u);

// Why a groove cannot play a take on the grid: its places are steps of the
// grid it was learned on. Empty where it can.
std::string gridMismatch(const Groove& groove, Grid grid);

// A groove made ready to play.
struct GroovePlay {
    const Groove* groove = nullptr;
    std::array<std::vector<double>, kGroupCount> stepSpread;               // ms by place: the spread the drift leaves
    std::vector<std::array<std::vector<double>, kGroupCount>> meterSpread; // the same, of each of its meters
    std::array<double, kGroupCount> sharedWeight{}; // of a group's step deviation, the weight of the part shared
    std::array<double, kGroupCount> ownWeight{};    // and of its own
    // Of each voice's velocity deviation: the lag-1 of the part that timing
    // does not make, and that part's weight.
    std::array<double, kVoiceCount> ownMemory{};
    std::array<double, kVoiceCount> ownVelocity{};
    std::array<double, kVoiceCount> ownFresh{}; // of that part, the weight of each note's new draw
    std::array<double, kVoiceCount> coupling{}; // the voice's correlation with its group's timing, clamped
    double pooledVelocitySpread = 0;            // for keys no voice stands for
};

GroovePlay prepareGroove(const Groove& groove);

// What a take is told of the places it played that the groove never saw,
// and of the bars it played that the groove has no meter for: a line each,
// or "" where there is nothing to tell.
std::string unseenPlacesText(const Groove& groove, const UnseenPlaces& unseen);
std::string unlearnedBarsText(const Groove& groove, const UnseenPlaces& unseen);

// Both, each a line "tokka: --groove: ...", for a run that played groove
// (none where it is null).
std::string unseenLines(const Groove* groove, const UnseenPlaces& unseen);

// The meter of the groove a step of a bar of barSteps steps is played by:
// -1 for the groove's own bar, which also plays a bar it has no meter for.
int meterOfBar(const Groove& groove, int barSteps);

// Counts in unseen what a step of the bar's meter plays at place that the
// groove has never seen, or a bar it has no meter for.
void noteUnseen(const Groove& groove, int barSteps, int place, std::uint8_t groups, UnseenPlaces& unseen);

// The groove with amount of what it adds: its timing (places, spreads,
// drift, ghosts and flams) and its velocities each scaled.
Groove scaledGroove(const Groove& groove, const FeelAmount& amount);

// A voice's velocity deviation carries on from its last note: the memory
// of a take, kept across its steps.
struct VelocityMemory {
    std::array<double, kVoiceCount> own{};
    // The velocities' draws, apart from the timing's: a step's times do not
    // hang on which of its voices sound.
    GrooveRandom rng;
};

struct GrooveStep {
    std::array<double, kGroupCount> offsetMs{};   // after the step's place, less the drift
    std::array<double, kVoiceCount> velocityBy{}; // added to the velocity the voice is written at
    std::array<double, kGroupCount> deviation{};  // the group's deviation with the drift, in its spreads
};

// What a step gives the player: its place in the bar, a bit per voice that
// sounds (voiceIndex), a bit per group that plays, a bit per group whose
// notes are all ghost notes, and the length of its bar.
struct GrooveStepIn {
    int place = 0;
    std::uint16_t sounding = 0;
    std::uint8_t groups = 0;
    std::uint8_t ghosts = 0;
    int barSteps = 0; // of the step's bar, which chooses the groove's meter; 0: the groove's own bar
};

// The draws of a step whose start the drift has moved by driftMs. Takes the
// same number of random values in every step, but for a groove's flams,
// which take one more in every step where the groove has them at all, so
// that later steps stay in step.
GrooveStep playGrooveStep(const GroovePlay& play, const GrooveStepIn& in, double driftMs, GrooveRandom& rng,
                          VelocityMemory& memory);
// The same into a step of the caller's, which a player keeps from step to step.
void playGrooveStep(const GroovePlay& play, const GrooveStepIn& in, double driftMs, GrooveRandom& rng,
                    VelocityMemory& memory, GrooveStep& step);

// The drift's spread in ticks for a take of this many steps: what a
// listener hears of it against the take's own places is the groove's.
double grooveDriftTicks(const Groove& groove, double ticksPerMs, std::int64_t steps);

// A group's time offsetMs after its step's place as ticks after the step's
// start: raised by the headroom, kept inside a step of highestTick + 1 ticks.
inline std::uint8_t grooveOffsetTicks(double offsetMs, double ticksPerMs, int headroom, int highestTick)
{
    return static_cast<std::uint8_t>(
        std::clamp(roundedHalfAway(headroom + offsetMs * ticksPerMs), 0L, static_cast<long>(highestTick)));
}

// The shift that takes the headroom back out of a take with the drift's mean
// over its steps that sound (driftedTicks summed over sounding of them), so
// that its places sit where the groove has them; 0 where nothing sounds.
std::int32_t grooveShift(int headroom, double driftedTicks, std::int64_t sounding);

// How far the groove reaches on either side of the grid, in ms, over every
// group and place: its lowest and highest times.
void grooveReach(const GroovePlay& play, double& lowestMs, double& highestMs);

// The ticks every offset of a groove's take is raised by, so that its
// earliest notes stay inside their steps as far as its latest leave room.
int grooveHeadroom(const GroovePlay& play, double ticksPerMs, int highestTick);

} // namespace tokka
