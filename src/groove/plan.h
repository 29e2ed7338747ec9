// The plan of a run: every step's velocities and group offsets, drawn once
// from the run's seed. Every pass takes the same draws from the same seed,
// so all passes of a run render from this one plan.
#pragma once

#include <array>
#include <cstdint>

#include "model/groove.h"
#include "model/pattern_table.h"
#include "model/settings.h"
#include "model/voices.h"

namespace tokka {

struct StepPlan {
    Velocities velocity;                          // of every voice; 0 where it is silent
    std::array<std::uint8_t, kGroupCount> offset; // ticks, before blending; read only where the group plays
    std::uint16_t sounding;                       // soundingBits of velocity
};

struct RunPlan {
    std::array<StepPlan, kMaxSteps> steps;
    std::int32_t stepCount = 0;
    int stepTicks = kStepTicks;
    bool drifting = false;                         // the steps' starts wander (--drift, --natural)
    std::array<std::int16_t, kMaxSteps + 1> start; // when drifting: ticks each step starts after its place on the grid
    bool separate = false;                         // groups that meet keep their own offsets
    bool onGrid = false;                           // the take is moved back onto the grid
    std::int32_t shiftTicks = 0;                   // the whole take moved this much earlier (--on-grid)
    Swing swing;                                   // the grid swung: start holds it beside the drift
    UnseenPlaces unseen{};                         // a groove's places the pattern plays that it never saw
};

// How long the take lasts from its first tick to the end of its last step.
std::int64_t takeTicks(const RunPlan& plan);

// Times every step of the pattern, drawing from the seed: with the preset's
// values, or with the run's groove where it has one.
void planRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table, std::uint32_t seed,
             RunPlan& plan);

} // namespace tokka
