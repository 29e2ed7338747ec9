// The plan of a run.
#include "groove/plan.h"

#include <algorithm>
#include <cmath>

#include "groove/drift.h"
#include "groove/steps.h"
#include "model/units.h"

namespace tokka {

std::int64_t takeTicks(const RunPlan& plan)
{
    const std::int64_t grid = std::int64_t{plan.stepCount} * plan.stepTicks;
    return grid + (plan.drifting ? plan.start[static_cast<std::size_t>(plan.stepCount)] : 0) - plan.shiftTicks;
}

namespace {

// The swing moves each step's start, beside the drift; the take's end stays.
void swingSteps(RunPlan& plan)
{
    if (!plan.drifting) {
        std::fill(plan.start.begin(), plan.start.begin() + plan.stepCount + 1, std::int16_t{0});
        plan.drifting = true;
    }
    for (int i = 0; i < plan.stepCount; ++i) {
        plan.start[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(plan.start[static_cast<std::size_t>(i)] + swingTicks(plan.swing, i));
    }
}

// Each voice's velocity: its level's, moved by the groove's draw or, in
// the preset's feel, by the step's velocity draw; 0 where it is silent.
void planVelocities(bool byGroove, const StepLevels& levels, const StepDraw& draw, StepPlan& planned)
{
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        if (levels[v] == 0) {
            planned.velocity[v] = 0;
            continue;
        }
        const int velocity =
            byGroove ? static_cast<int>(std::clamp(
                           roundedHalfAway(velocityByte(levels[v], 0) + draw.groove.velocityBy[v]), 1L, 127L))
                     : velocityByte(levels[v], draw.velocityDraw[v]);
        planned.velocity[v] = static_cast<std::uint8_t>(velocity);
    }
}

} // namespace

void planRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table, std::uint32_t seed,
             RunPlan& plan)
{
    const TakeFeel& feel = settings.feel;
    FeelPlayer player;
    startPlayer(player, feel, params, settings.grid, seed, table.stepCount, settings.tempo);
    plan.stepCount = table.stepCount;
    plan.stepTicks = stepTicksOf(settings.grid);
    plan.separate = feel.separate;
    plan.onGrid = feel.onGrid;
    plan.shiftTicks = 0;
    plan.drifting = player.drifting;
    if (plan.drifting) {
        makeDrift(seed, plan.stepCount, player.driftTicks, plan.start.data());
        player.starts = plan.start.data();
    }
    StepSource steps = patternSteps(
        table, settings.tempo, player.played != nullptr ? player.played->barSteps : kBarSteps, playsGhosts(player));
    StepDraw draw;
    for (int i = 0; i < table.stepCount; ++i) {
        const TakeStep step = stepAt(steps, i);
        drawStep(player, step, draw);
        const StepLevels& levels = table.steps[static_cast<std::size_t>(i)];
        StepPlan& planned = plan.steps[static_cast<std::size_t>(i)];
        planned.sounding = step.sounding;
        planVelocities(player.played != nullptr, levels, draw, planned);
        // A group a pass does not hear writes nothing in it: the offset
        // drawn here with the whole pattern's groups is the one every pass reads.
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            planned.offset[g] = static_cast<std::uint8_t>(draw.offset[g]);
        }
    }
    if (feel.groove != nullptr) {
        plan.shiftTicks = grooveShiftOf(player);
    }
    plan.unseen = player.unseen;
    plan.swing = feel.swing;
    if (swings(feel.swing)) {
        swingSteps(plan);
    }
}

} // namespace tokka
