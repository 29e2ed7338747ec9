// The whole program as one call.
#include "console/run.h"

#include <cstdio>
#include <memory>

#include "console/dialogue.h"
#include "console/passes.h"
#include "input/scan.h"

namespace tokka {

namespace {

bool fail(Failure& failure, const char* message, std::string detail)
{
    failure.message = message;
    failure.detail = std::move(detail);
    return false;
}

std::string counted(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// What a file of a 4-mic pass holds no notes for.
const char* missingVoices(const RunSettings& settings, int pass)
{
    if (settings.fourMic != 1) {
        return "the pattern plays nothing";
    }
    switch (pass) {
    case kKickPass:
        return "the pattern has no kick";
    case kSnarePass:
        return "the pattern has no snare";
    default:
        return "the pattern has no voice for the overhead file";
    }
}

} // namespace

std::string runSummary(const RunSettings& settings, const RunPlan& plan, std::uint32_t seed)
{
    const long ticks = static_cast<long>(plan.stepCount) * plan.stepTicks + kTrailerTicks;
    const int microsPerQuarter = 60000000 / settings.tempo; // whole microseconds, as the file holds it
    const double seconds = static_cast<double>(ticks) * microsPerQuarter / kTicksPerQuarter / 1e6;
    char length[64];
    std::snprintf(length, sizeof length, "%.2f s at %d BPM", seconds, settings.tempo);
    const std::string seedText = std::to_string(seed);
    const std::string again = " (seed " + seedText + "; again with --seed " + seedText + ")\n";
    std::string text;
    for (int pass = firstPass(settings); pass <= kFullPass; ++pass) {
        const int notes = passNoteCount(plan, keptVoices(passVoices(settings.fourMic, pass)));
        text += "tokka: wrote ";
        text += abbreviated(passOutputName(settings, pass));
        text += ": " + counted(plan.stepCount, "step") + ", " + counted(notes, "note");
        if (notes == 0) {
            text += std::string(" (") + missingVoices(settings, pass) + ")";
        }
        text += ", ";
        text += length;
        text += again;
    }
    return text;
}

int runTokka(std::istream& in, std::ostream& out, std::ostream& err, const FileAccess& files,
             const std::function<std::int64_t()>& clock, const RunOptions& options)
{
    RunSettings settings;
    GrooveParams params;
    Failure failure;
    // Not value-initialised: zeroing rows that are never read would touch
    // every page of the table and the plan in every run, the empty one too.
    const std::unique_ptr<PatternTable> table(new PatternTable);
    PatternRead pattern{*table, false, {}};
    bool ok = runDialogue(in, out, files, settings, params, pattern, failure);
    if (ok && !pattern.accepted) {
        ok = fail(failure, kMsgDataError, pattern.detail);
    }
    const std::unique_ptr<RunPlan> plan(new RunPlan);
    const auto rendered = std::make_unique<RunFiles>();
    std::uint32_t seed = 0;
    if (ok) {
        seed = static_cast<std::uint32_t>(clock());
        renderRun(settings, params, *table, seed, *plan, *rendered);
        for (int i = 0; i < rendered->mistakes; ++i) {
            out << kMsgMistake;
        }
        // A dialogue that never reached the user is no success: nothing is replaced.
        if (!out.flush()) {
            err << "\ntokka: standard output cannot be written; no file was changed\n";
            err.flush();
            return 1;
        }
        std::string failedName;
        std::string why;
        if (!files.replaceFiles(outputsOf(settings, *rendered), failedName, why)) {
            ok = fail(failure, kMsgCantWrite, "cannot write '" + abbreviated(failedName) + "': " + why);
        }
    }
    if (!ok) {
        out << failure.message;
        out.flush();
        // The message above ends without a line break, so the detail starts a fresh line.
        err << "\ntokka: " << failure.detail << '\n';
        err.flush();
        return 1;
    }
    if (options.summary) {
        // The dialogue's last prompt ends without a line break.
        err << '\n' << runSummary(settings, *plan, seed);
        err.flush();
    }
    return 0;
}

} // namespace tokka
