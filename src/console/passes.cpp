// The pass driver.
#include "console/passes.h"

#include "groove/random.h"
#include "midi/smf.h"

namespace tokka {

int firstPass(const RunSettings& settings) { return settings.fourMic == 1 ? kKickPass : kFullPass; }

const std::string& passOutputName(const RunSettings& settings, int pass)
{
    if (settings.fourMic != 1) {
        return settings.outputName;
    }
    switch (pass) {
    case kKickPass:
        return settings.kickOutName;
    case kSnarePass:
        return settings.snareOutName;
    default:
        return settings.overheadOutName;
    }
}

void passStep(const RunPlan& plan, const KeptVoices& kept, int i, WalkStep& walk)
{
    const StepPlan& step = plan.steps[static_cast<std::size_t>(i)];
    const GroupOffsets& silent = plan.silentOffset[static_cast<std::size_t>(i % kBarSteps)];
    walk.velocity = step.velocity;
    walk.playing = playingOfBits(kept, step.sounding);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        walk.offsets[g] = walk.playing[g] ? step.offset[g] : silent[g];
    }
}

int renderPass(const RunSettings& settings, int pass, const RunPlan& plan, ByteBuffer& file)
{
    clearBytes(file);
    reserveBytes(file, maxFileSize(plan.stepCount));
    writeFileHead(file, settings.tempo);
    writeDrumPreamble(file);
    const KeptVoices kept = keptVoices(passVoices(settings.fourMic, pass));
    DrumStreamState state;
    const int mistakes = writeSteps(file, state, kept, plan.stepCount, plan.stepTicks,
                                    [&plan, &kept](int i, WalkStep& step) { passStep(plan, kept, i, step); });
    closeDrumTrack(file, state.eventCount, state.extraBytes);
    return mistakes;
}

void planRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table,
             std::uint32_t seed, RunPlan& plan)
{
    RandomSource rng;
    seedRandom(rng, seed);
    const RunDraws draws = makeRunDraws(params, settings.tempo);
    constexpr GroupsPlaying kAllPlay = {true, true, true};
    plan.stepCount = table.stepCount;
    for (int i = 0; i < table.stepCount; ++i) {
        const auto row = static_cast<std::size_t>(i);
        // Drawn as if every group played: a pass takes the silent offsets
        // below for the groups it does not hear.
        const StepTiming t = computeStepTiming(i, kAllPlay, params, draws, settings.shuffleScale, rng);
        StepPlan& step = plan.steps[row];
        const StepLevels& levels = table.steps[row];
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            step.velocity[v] = levels[v] == 0 ? 0 : static_cast<std::uint8_t>(velocityByte(levels[v], t.velocityDraw[v]));
        }
        step.sounding = soundingBits(step.velocity);
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            step.offset[g] = static_cast<std::uint8_t>(t.offset[g]);
        }
    }
    for (int i = 0; i < kBarSteps; ++i) {
        plan.silentOffset[static_cast<std::size_t>(i)] = silentOffsets(i, params, settings.shuffleScale);
    }
    plan.stepTicks = settings.shuffle == 1 ? kShuffleStepTicks : kStepTicks;
}

void renderRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table,
               std::uint32_t seed, RunPlan& plan, RunFiles& files)
{
    planRun(settings, params, table, seed, plan);
    files.mistakes = 0;
    for (int pass = firstPass(settings); pass <= kFullPass; ++pass) {
        files.mistakes += renderPass(settings, pass, plan, files.byPass[static_cast<std::size_t>(pass)]);
    }
}

namespace {

// Without a popcount instruction in the baseline target, the builtin is a library call.
int bitCount(unsigned x)
{
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}

} // namespace

int passNoteCount(const RunPlan& plan, const KeptVoices& kept)
{
    const unsigned bits = kept.bits[0] | kept.bits[1] | kept.bits[2];
    int notes = 0;
    for (int i = 0; i < plan.stepCount; ++i) {
        notes += bitCount(plan.steps[static_cast<std::size_t>(i)].sounding & bits);
    }
    return notes;
}

std::vector<OutputFile> outputsOf(const RunSettings& settings, const RunFiles& files)
{
    std::vector<OutputFile> outputs;
    for (int pass = firstPass(settings); pass <= kFullPass; ++pass) {
        const ByteBuffer& file = files.byPass[static_cast<std::size_t>(pass)];
        outputs.push_back({passOutputName(settings, pass), dataOf(file), file.size});
    }
    return outputs;
}

} // namespace tokka
