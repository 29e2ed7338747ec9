// The pass driver.
#include "console/passes.h"

#include <algorithm>
#include <memory>

#include "groove/blend.h"
#include "groove/random.h"
#include "groove/timing.h"
#include "midi/smf.h"
#include "midi/stream.h"

namespace tokka {

namespace {

// Largest stream bytes one step can add: spacer, three leads, twelve note-ons and note-offs.
constexpr std::size_t kMaxStepBytes = std::size_t{4} * (1 + 3 + 12 + 12);

GroupsPlaying playingOf(const PassStep& row)
{
    return {groupPlays(row.sums[0]), groupPlays(row.sums[1]), groupPlays(row.sums[2])};
}

bool anyPlays(const GroupsPlaying& playing) { return playing[0] || playing[1] || playing[2]; }

} // namespace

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

int renderPass(const RunSettings& settings, const GrooveParams& params, int pass, const PatternTable& table,
               std::uint32_t seed, ByteBuffer& file)
{
    file.size = 0;
    file.pos = 0;
    RandomSource rng;
    seedRandom(rng, seed);
    writeFileHead(file, settings.tempo);
    reserveBytes(file, kStreamStart + kMaxStepBytes * static_cast<std::size_t>(table.stepCount) + 16);
    writeDrumPreamble(file);

    const VoiceMask kept = passVoices(settings.fourMic, pass);
    DrumStreamState state;
    const JitterCurve curve = makeJitterCurve(settings.tempo);
    const int stepTicks = settings.shuffle == 1 ? kShuffleStepTicks : kStepTicks;
    int mistakes = 0;
    PassStep next = table.stepCount > 0 ? passStep(table, 0, kept) : PassStep{};
    for (int step = 0; step < table.stepCount; ++step) {
        const PassStep row = next;
        // Each step looks at whether the next one plays.
        const bool last = step + 1 == table.stepCount;
        next = last ? PassStep{} : passStep(table, step + 1, kept);
        const GroupsPlaying playing = playingOf(row);
        StepTiming timing = computeStepTiming(step, row.sums[0], row.sums[1], row.sums[2], params, curve,
                                              settings.shuffleScale, rng);
        blendGroups(timing, playing, file, state);
        const int notes = writeStepEvents(file, state, row.levels, playing, timing);
        const bool nextPlays = !last && anyPlays(playingOf(next));
        if (!closeStep(file, state, step, table.stepCount, notes, playing, nextPlays, timing, stepTicks)) {
            ++mistakes;
        }
    }
    closeDrumTrack(file, state.eventCount, state.extraBytes);
    return mistakes;
}

void renderRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table,
               std::uint32_t seed, RunFiles& files)
{
    files.mistakes = 0;
    for (int pass = firstPass(settings); pass <= kFullPass; ++pass) {
        files.mistakes += renderPass(settings, params, pass, table, seed, files.byPass[static_cast<std::size_t>(pass)]);
    }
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
