// The plan of a run.
#include "groove/plan.h"

#include "groove/random.h"
#include "groove/timing.h"

namespace tokka {

namespace {

// Bit v set where voice v has a level: where it will sound.
std::uint16_t levelBits(const StepLevels& levels)
{
    unsigned bits = 0;
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        bits |= levels[v] != 0 ? 1u << v : 0u;
    }
    return static_cast<std::uint16_t>(bits);
}

// A group plays where one of its voices sounds.
GroupsPlaying groupsPlaying(std::uint16_t sounding)
{
    constexpr const KeptVoices& every = kKept<VoiceSet::Every>;
    GroupsPlaying playing{};
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        playing[g] = (sounding & every.bits[g]) != 0;
    }
    return playing;
}

} // namespace

void planRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table, std::uint32_t seed,
             RunPlan& plan)
{
    plan.stepCount = table.stepCount;
    plan.stepTicks = stepTicksOf(settings.grid);
    const JitterCurve curve = makeJitterCurve(settings.tempo);
    const double scale = shuffleScaleOf(settings.grid);
    RandomSource rng;
    seedRandom(rng, seed);
    for (int i = 0; i < table.stepCount; ++i) {
        const StepLevels& levels = table.steps[static_cast<std::size_t>(i)];
        StepPlan& step = plan.steps[static_cast<std::size_t>(i)];
        step.sounding = levelBits(levels);
        // A group a pass does not hear writes nothing in it: the offset
        // drawn here with the whole pattern's groups is the one every pass reads.
        const StepTiming t = computeStepTiming(i, groupsPlaying(step.sounding), params, curve, scale,
                                               [&rng] { return nextRandom(rng); });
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
