// The pass driver.
#include "console/passes.h"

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

GroupsPlaying playingAt(const PatternTable& table, int step)
{
    const auto row = static_cast<std::size_t>(step);
    return {groupPlays(table.kickGroupSum[row]), groupPlays(table.snareGroupSum[row]),
            groupPlays(table.cymbalGroupSum[row])};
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
    if (!ws.parsedValid || patternText != ws.parsedText) {
        ws.parsedValid = parsePattern(patternText, settings.inputName, *ws.parsed, report.detail);
        if (!ws.parsedValid) {
            return false;
        }
        ws.parsedText = patternText;
    }
    // One file keeps every voice, so the parsed table serves as it is, with its sums formed.
    if (settings.fourMic == 1 && !ws.masked) {
        // make_unique would zero 240 KB that every pass overwrites.
        ws.masked.reset(new PatternTable); // NOLINT(modernize-make-unique)
    }
    PatternTable& table = settings.fourMic == 1 ? *ws.masked : *ws.parsed;
    maskPattern(*ws.parsed, settings.fourMic, pass, table);
    reserveBytes(file, kStreamStart + kMaxStepBytes * static_cast<std::size_t>(table.stepCount) + 16);
    writeDrumPreamble(file);

    DrumStreamState state;
    const JitterCurve curve = makeJitterCurve(settings.tempo);
    const int stepTicks = settings.shuffle == 1 ? kShuffleStepTicks : kStepTicks;
    for (int step = 0; step < table.stepCount; ++step) {
        const auto row = static_cast<std::size_t>(step);
        const GroupsPlaying playing = playingAt(table, step);
        StepTiming timing = computeStepTiming(step, table.kickGroupSum[row], table.snareGroupSum[row],
                                              table.cymbalGroupSum[row], params, curve,
                                              settings.shuffleScale, rng);
        blendGroups(timing, playing, file, state);
        std::array<std::int32_t, kVoiceCount> levels{};
        for (std::size_t v = 0; v < levels.size(); ++v) {
            levels[v] = table.levels[v][row];
        }
        const int notes = writeStepEvents(file, state, levels, playing, timing);
        const bool nextPlays = step + 1 < table.stepCount && anyPlays(playingAt(table, step + 1));
        if (!closeStep(file, state, step, table.stepCount, notes, playing, nextPlays, timing,
                       stepTicks)) {
            ++report.mistakes;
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
