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

// The walk reads every column of a step, and the table's columns lie 16 KB
// apart, in one cache set: it copies them a block of rows at a time instead.
constexpr int kBlockRows = 64;

struct StepRow {
    std::array<std::int32_t, kVoiceCount> levels;
    std::array<std::int32_t, kGroupCount> sums; // kick, snare, cymbal group sums
};

// Rows first..first+count-1 of the table.
void copyRows(const PatternTable& table, int first, int count, StepRow* rows)
{
    const auto from = static_cast<std::size_t>(first);
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        const auto& column = table.levels[v];
        for (std::size_t r = 0; r < n; ++r) {
            rows[r].levels[v] = column[from + r];
        }
    }
    for (std::size_t r = 0; r < n; ++r) {
        rows[r].sums = {table.kickGroupSum[from + r], table.snareGroupSum[from + r],
                        table.cymbalGroupSum[from + r]};
    }
}

GroupsPlaying playingOf(const StepRow& row)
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

bool renderPass(const RunSettings& settings, const GrooveParams& params, int pass,
                std::string_view patternText, std::uint32_t seed, PassWorkspace& ws,
                PassReport& report)
{
    ByteBuffer& file = ws.file;
    file.size = 0;
    file.pos = 0;
    RandomSource rng;
    seedRandom(rng, seed);
    writeFileHead(file, settings.tempo);
    PatternTable& table = *ws.table;
    if (!readPattern(patternText, settings.inputName, settings.fourMic, pass, table, report.detail)) {
        return false;
    }
    reserveBytes(file, kStreamStart + kMaxStepBytes * static_cast<std::size_t>(table.stepCount) + 16);
    writeDrumPreamble(file);

    DrumStreamState state;
    const JitterCurve curve = makeJitterCurve(settings.tempo);
    const int stepTicks = settings.shuffle == 1 ? kShuffleStepTicks : kStepTicks;
    // One row more than a block: each step looks at whether the next one plays.
    StepRow rows[kBlockRows + 1];
    for (int first = 0; first < table.stepCount; first += kBlockRows) {
        const int count = std::min(kBlockRows, table.stepCount - first);
        const bool more = first + count < table.stepCount;
        copyRows(table, first, count + (more ? 1 : 0), rows);
        for (int r = 0; r < count; ++r) {
            const int step = first + r;
            const StepRow& row = rows[r];
            const GroupsPlaying playing = playingOf(row);
            StepTiming timing = computeStepTiming(step, row.sums[0], row.sums[1], row.sums[2], params, curve,
                                                  settings.shuffleScale, rng);
            blendGroups(timing, playing, file, state);
            const int notes = writeStepEvents(file, state, row.levels, playing, timing);
            const bool nextPlays = (r + 1 < count || more) && anyPlays(playingOf(rows[r + 1]));
            if (!closeStep(file, state, step, table.stepCount, notes, playing, nextPlays, timing,
                           stepTicks)) {
                ++report.mistakes;
            }
        }
    }
    closeDrumTrack(file, state.eventCount, state.extraBytes);
    return true;
}

bool runPasses(const RunSettings& settings, const GrooveParams& params, const FileAccess& files,
               std::uint32_t seed, std::ostream& out, Failure& failure)
{
    PassWorkspace ws;
    std::string text;
    for (int pass = firstPass(settings); pass <= kFullPass; ++pass) {
        std::string why;
        if (!files.readText(settings.inputName, text, why)) {
            failure.message = kMsgFileMissing;
            failure.detail = "cannot reopen pattern file '" + settings.inputName + "': " + why;
            return false;
        }
        PassReport report;
        const bool rendered = renderPass(settings, params, pass, text, seed, ws, report);
        for (int i = 0; i < report.mistakes; ++i) {
            out << kMsgMistake;
        }
        if (!rendered) {
            failure.message = kMsgDataError;
            failure.detail = report.detail;
            return false;
        }
        const std::string& name = passOutputName(settings, pass);
        if (!files.replaceFile(name, dataOf(ws.file), ws.file.size, why)) {
            failure.message = kMsgCantWrite;
            failure.detail = "cannot write '" + name + "': ";
            failure.detail += why;
            return false;
        }
    }
    return true;
}

} // namespace tokka
