// The plan of a run.
#include "groove/plan.h"

#include "groove/drift.h"
#include "groove/natural.h"
#include "groove/random.h"
#include "groove/timing.h"

namespace tokka {

namespace {

// A group plays where one of its voices sounds.
GroupsPlaying groupsPlaying(std::uint16_t sounding)
{
    constexpr const KeptVoices& every = kKept<VoiceSet::Every>;
    GroupsPlaying playing{};
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        playing[g] = groupPlays(every, sounding, g);
    }
    return playing;
}

} // namespace

std::int64_t takeTicks(const RunPlan& plan)
{
    const std::int64_t grid = std::int64_t{plan.stepCount} * plan.stepTicks;
    return grid + (plan.drifting ? plan.start[static_cast<std::size_t>(plan.stepCount)] : 0) - plan.shiftTicks;
}

void planRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table, std::uint32_t seed,
             RunPlan& plan)
{
    const JitterCurve curve = makeJitterCurve(settings.tempo);
    const TakeFeel take = takeFeel(settings.choices.feel, params, curve, settings.tempo);
    plan.stepCount = table.stepCount;
    plan.stepTicks = stepTicksOf(settings.grid);
    plan.separate = take.separate;
    plan.onGrid = take.onGrid;
    plan.shiftTicks = 0;
    plan.drifting = take.driftTicks > 0;
    if (plan.drifting) {
        makeDrift(seed, plan.stepCount, take.driftTicks, plan.start.data());
    }
    const double scale = shuffleScaleOf(settings.grid);
    RandomSource rng;
    seedRandom(rng, seed);
    for (int i = 0; i < table.stepCount; ++i) {
        const StepLevels& levels = table.steps[static_cast<std::size_t>(i)];
        StepPlan& step = plan.steps[static_cast<std::size_t>(i)];
        // A voice with a level sounds, at a velocity of 1 at the least.
        step.sounding = soundingBits(levels);
        // A group a pass does not hear writes nothing in it: the offset
        // drawn here with the whole pattern's groups is the one every pass reads.
        const StepTiming t = computeStepTiming(
            i, groupsPlaying(step.sounding), take.timed, curve, scale, [&rng] { return nextRandom(rng); }, take.mix);
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            step.velocity[v] =
                static_cast<std::uint8_t>(levels[v] == 0 ? 0 : velocityByte(levels[v], t.velocityDraw[v]));
        }
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            step.offset[g] = static_cast<std::uint8_t>(t.offset[g]);
        }
    }
}

} // namespace tokka
