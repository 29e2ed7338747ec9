// The plan of a run.
#include "groove/plan.h"

#include <algorithm>
#include <cmath>

#include "groove/drift.h"
#include "groove/groove_play.h"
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

// A run played with a groove: every group at the groove's time for its
// place in the bar, in ms at the run's tempo, unblended, with its drift. The
// offsets are raised by a headroom that keeps the early notes inside their
// steps; the shift takes it back out, with the drift's mean over the notes,
// so that the places sit where the groove has them.
void planGrooveRun(const RunSettings& settings, const Groove& groove, const PatternTable& table, std::uint32_t seed,
                   RunPlan& plan)
{
    const GroovePlay play = prepareGroove(groove);
    const double ticksPerMs = ticksPerMsAt(settings.tempo);
    plan.stepCount = table.stepCount;
    plan.stepTicks = stepTicksOf(settings.grid);
    plan.separate = true;
    plan.onGrid = false;
    const int highest = plan.stepTicks - 1;
    const int headroom = grooveHeadroom(play, ticksPerMs, highest);
    plan.drifting = groove.driftMs > 0;
    if (plan.drifting) {
        makeDrift(seed, plan.stepCount, grooveDriftTicks(groove, ticksPerMs, plan.stepCount), plan.start.data());
    }
    RandomSource rng;
    seedRandom(rng, seed);
    VelocityMemory memory;
    double drifted = 0;
    int playing = 0;
    for (int i = 0; i < table.stepCount; ++i) {
        const StepLevels& levels = table.steps[static_cast<std::size_t>(i)];
        StepPlan& step = plan.steps[static_cast<std::size_t>(i)];
        step.sounding = soundingBits(levels);
        const double driftTicks = plan.drifting ? plan.start[static_cast<std::size_t>(i)] : 0;
        const GrooveStep t =
            playGrooveStep(play, i % groove.barSteps, step.sounding, driftTicks / ticksPerMs, rng, memory);
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            const double velocity = velocityByte(levels[v], 0) + t.velocityBy[v];
            step.velocity[v] =
                static_cast<std::uint8_t>(levels[v] == 0 ? 0 : std::clamp(std::lround(velocity), 1L, 127L));
        }
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            step.offset[g] = grooveOffsetTicks(t.offsetMs[g], ticksPerMs, headroom, highest);
        }
        drifted += step.sounding != 0 ? driftTicks : 0;
        playing += step.sounding != 0 ? 1 : 0;
    }
    plan.shiftTicks = grooveShift(headroom, drifted, playing);
}

} // namespace

int grooveHeadroom(const GroovePlay& play, double ticksPerMs, int highestTick)
{
    double lowestMs = 0;
    double highestMs = 0;
    grooveReach(play, lowestMs, highestMs);
    const double wantedBelow = std::max(0.0, -lowestMs * ticksPerMs);
    const double roomAbove = highestTick - highestMs * ticksPerMs;
    // Where both ends cannot be cleared, the reach sits in the middle.
    return static_cast<int>(std::ceil(std::max(0.0, std::min(wantedBelow, (wantedBelow + roomAbove) / 2))));
}

std::int64_t takeTicks(const RunPlan& plan)
{
    const std::int64_t grid = std::int64_t{plan.stepCount} * plan.stepTicks;
    return grid + (plan.drifting ? plan.start[static_cast<std::size_t>(plan.stepCount)] : 0) - plan.shiftTicks;
}

void planRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table, std::uint32_t seed,
             RunPlan& plan)
{
    if (settings.choices.groove != nullptr) {
        planGrooveRun(settings, *settings.choices.groove, table, seed, plan);
        return;
    }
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
