// The pass driver.
#include "console/passes.h"

#include "groove/random.h"
#include "midi/smf.h"

namespace tokka {

// Turns a pattern, groove values and a seed into the finished bytes of a run's MIDI files. planRun
// first fixes the velocities, sounding voices and group offsets of the steps; renderPass then
// writes that one plan with its pass's own set of voices, so the files of a 4-mic run agree in
// their draws. renderRun keeps this order, and outputsOf pairs the filled buffers with their
// names, so it comes last.
int firstPass(const RunSettings& settings) { return settings.fourMic == 1 ? kKickPass : kFullPass; }

// The reference points into settings, which must outlive its use.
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

int renderPass(const RunSettings& settings, int pass, const RunPlan& plan, ByteBuffer& file)
{
    // The buffer may still hold an earlier run's bytes.
    clearBytes(file);
    reserveBytes(file, maxFileSize(plan.stepCount));
    writeFileHead(file, settings.tempo);
    writeDrumPreamble(file);
    DrumStreamState state;
    const int mistakes =
        writeSteps(file, state, passVoiceSet(settings.fourMic, pass), plan.steps.data(), plan.stepCount, plan.stepTicks);
    // Has to follow writeSteps, since it closes the track with the counts gathered in state.
    closeDrumTrack(file, state.eventCount, state.extraBytes);
    return mistakes;
}

void planRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table,
             std::uint32_t seed, RunPlan& plan)
{
    const RunDraws draws = makeRunDraws(params, settings.tempo);
    plan.stepCount = table.stepCount;
    plan.stepTicks = settings.shuffle == 1 ? kShuffleStepTicks : kStepTicks;
    // Count and step length are already set, so an empty pattern still renders as a file without
    // steps.
    if (table.stepCount == 0) {
        return;
    }
    // The draws of computeStepTiming with every group playing, in the same
    // order, with the arithmetic that follows them looked up or folded. A
    // group that a pass does not hear has no event whose timing its offset
    // could set.
    const OffsetsByDraw offsets = makeOffsetsByDraw(params, draws, settings.shuffleScale);
    std::array<std::uint8_t, 10> velocityBase{}; // by level: velocityByte at the draw's top, level 0 stays 0
    for (int level = 1; level <= 9; ++level) {
        velocityBase[static_cast<std::size_t>(level)] =
            static_cast<std::uint8_t>(velocityByte(level, params.velocityJitter));
    }
    const bool velocityDraws = params.velocityJitter != 0;
    // The values a step draws, in the order computeStepTiming takes them.
    constexpr int kMostDraws = kVoiceCount + kGroupCount;
    // Entry k carries the generator k draws ahead in one go; the extra entry lets the index equal
    // the draw's number, counted from 1.
    std::array<RandomJump, kMostDraws + 1> jumps{};
    for (int k = 0; k <= kMostDraws; ++k) {
        jumps[static_cast<std::size_t>(k)] = randomJump(k);
    }
    // With zero velocity jitter the voices take no draws, so the groups start at the step's first
    // one.
    const std::size_t firstGroupDraw = velocityDraws ? kVoiceCount + 1 : 1;
    std::uint32_t stepState = seed; // the generator before the step's first draw
    for (int i = 0; i < table.stepCount; ++i) {
        const auto row = static_cast<std::size_t>(i);
        StepPlan& step = plan.steps[row];
        const StepLevels& levels = table.steps[row];
        unsigned sounding = 0;
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            // A voice's draw is found by its position, so a silent voice still uses up its own and
            // later values don't shift.
            const int x = valueOfState(jumped(stepState, jumps[v + 1]));
            const int remainder = velocityDraws ? remainderOf(draws.velocity, x) : 0;
            step.velocity[v] = static_cast<std::uint8_t>(levels[v] == 0 ? 0 : velocityBase[levels[v]] - remainder);
            sounding |= levels[v] != 0 ? 1u << v : 0u;
        }
        step.sounding = static_cast<std::uint16_t>(sounding);
        const std::size_t kind = offsets.kindOfStep[row % kBarSteps];
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            const int x = valueOfState(jumped(stepState, jumps[firstGroupDraw + g]));
            step.offset[g] = offsets.byRemainder[g][kind][static_cast<std::size_t>(remainderOf(draws.group[g], x))];
        }
        // Moves past the step's last group draw, which is where the next step begins counting.
        stepState = jumped(stepState, jumps[firstGroupDraw + kGroupCount - 1]);
    }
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
    // Adds up bits in pairs, then fours, then bytes. Binary 1011 becomes 0110 (pairs of 1 and 2),
    // then 3. The masks cover 16 bits, so x must fit in them.
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}

} // namespace

int passNoteCount(const RunPlan& plan, const KeptVoices& kept)
{
    // A voice present in several of the masks is counted once per step.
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
    // Walks the same passes as renderRun, so only buffers that it filled are listed.
    for (int pass = firstPass(settings); pass <= kFullPass; ++pass) {
        const ByteBuffer& file = files.byPass[static_cast<std::size_t>(pass)];
        outputs.push_back({passOutputName(settings, pass), dataOf(file), file.size});
    }
    return outputs;
}

} // namespace tokka
