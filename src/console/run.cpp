// The whole program as one call.
#include "console/run.h"

#include <bitset>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "console/dialogue.h"
#include "console/messages.h"
#include "console/options.h"
#include "console/take_feel.h"
#include "groove/groove_play.h"
#include "input/scan.h"
#include "midi/smf.h"
#include "model/text.h"
#include "model/units.h"

namespace tokka {

namespace {

// Sounding notes of the plan in a file with these voices.
int noteCount(const RunPlan& plan, VoiceSet voices)
{
    const unsigned bits = keptVoices(voices).allBits;
    int notes = 0;
    for (int i = 0; i < plan.stepCount; ++i) {
        notes +=
            static_cast<int>(std::bitset<kVoiceCount>(plan.steps[static_cast<std::size_t>(i)].sounding & bits).count());
    }
    return notes;
}

// Standard error, where the dialogue's last prompt may still hold the line.
struct ErrorLines {
    std::ostream& err;
    bool promptOpen;
    void put(const std::string& text)
    {
        if (text.empty()) {
            return;
        }
        err << ((promptOpen ? "\n" : "") + text);
        err.flush();
        promptOpen = false;
    }
};

// The files rendered and replaced on disk, or why not. Waits are told at
// once; what the replace notes waits for the summary.
bool renderAndWrite(std::ostream& out, const FileAccess& files, const RunSettings& settings, const GrooveParams& params,
                    const PatternTable& table, std::uint32_t seed, RunPlan& plan, ErrorLines& lines,
                    std::vector<std::string>& notes, std::vector<std::string>& failures, bool& outOfMemory,
                    bool measure, MoveSize& moves, Failure& failure)
{
    if (settings.choices.groove != nullptr) {
        const std::string mismatch = gridMismatch(*settings.choices.groove, settings.grid);
        if (!mismatch.empty()) {
            return fail(failure, "", "--groove: " + mismatch + "; no file was changed");
        }
    }
    if (swings(settings.choices.feel.swing) && settings.grid == Grid::Shuffle) {
        return fail(failure, "",
                    std::string(settings.choices.feel.swing.of == SwingOf::Eighths ? "--swing" : "--swing-sixteenths") +
                        ": the take is on the shuffle grid, which swings of its own; no file was changed");
    }
    const auto rendered = std::make_unique<RunFiles>();
    renderRun(settings, params, table, seed, plan, *rendered);
    if (measure) {
        moves = runMoves(settings, plan, *rendered);
    }
    for (int i = 0; i < rendered->mistakes; ++i) {
        out << kMsgMistake;
    }
    // A dialogue that never reached the user is no success: nothing is replaced.
    if (!out.flush()) {
        return fail(failure, "", "standard output cannot be written; no file was changed");
    }
    std::string failedName;
    std::string why;
    ReplaceReport report;
    report.waiting = [&lines](const std::string& line) { lines.put("tokka: " + line + "\n"); };
    if (!files.replaceFiles(outputsOf(settings, *rendered), report, failedName, why)) {
        return fail(failure, kMsgCantWrite, "cannot write '" + abbreviated(failedName) + "': " + why);
    }
    notes = std::move(report.notes);
    failures = std::move(report.failures);
    outOfMemory = report.outOfMemory;
    return true;
}

// The answers left when the run is done, which the dialogue never asked for:
// a straight-time answer file used with shuffle leaves three. Read up to a
// bound, so that a huge input costs no more than its head, and only as far
// as it can be read without waiting.
std::string unusedAnswers(std::istream& in)
{
    constexpr int kMostShown = 8;
    constexpr int kMostCounted = 1000;
    std::string shown;
    std::string answer;
    int count = 0;
    while (count < kMostCounted && readAnswer(in, answer) == AnswerRead::Ok) {
        if (count < kMostShown) {
            shown += " " + abbreviated(answer);
        }
        ++count;
    }
    if (count == 0) {
        return "";
    }
    const std::string number = count == kMostCounted ? "more than " + std::to_string(count - 1) : std::to_string(count);
    return "tokka: " + number + (count == 1 ? " answer was" : " answers were") + " not used:" + shown +
           (count > kMostShown ? " ..." : "") + "\n";
}

// What a run says on standard error besides a failure: the notes of the
// dialogue, the summary and the answers it did not use.
std::string afterwords(std::istream& in, const RunSettings& settings, const RunPlan& plan, std::uint32_t seed,
                       const MoveSize& moves, const DialogueNotes& notes, const std::vector<std::string>& written,
                       const RunOptions& options)
{
    // What was read, then what was written.
    // A MIDI pattern is read as one at the shuffle question, before a preset is loaded.
    std::string text;
    for (const std::string& note : notes.read) {
        text += options.summary ? "tokka: " + note + "\n" : "";
    }
    for (const std::string& note : notes.lines) {
        text += "tokka: " + note + "\n";
    }
    for (const std::string& note : written) {
        text += "tokka: " + note + "\n";
    }
    text += unseenLines(settings.choices.groove, plan.unseen);
    if (options.summary) {
        TakeReport take = runTake(settings, options);
        take.moves = moves;
        text += runSummary(settings, plan, seed, take);
    }
    if (options.unusedAnswers) {
        if (options.stopWaiting) {
            options.stopWaiting();
        }
        text += unusedAnswers(in);
    }
    return text;
}

} // namespace

std::string runSummary(const RunSettings& settings, const RunPlan& plan, std::uint32_t seed, const TakeReport& take)
{
    const std::int64_t ticks = takeTicks(plan) + kTrailerTicks;
    const std::uint32_t microsPerQuarter = microsOf(settings.tempo); // as the file holds it
    const double seconds = static_cast<double>(ticks) * microsPerQuarter / kTicksPerQuarter / 1e6;
    char length[64];
    std::snprintf(length, sizeof length, "%.2f s at %d BPM", seconds, settings.tempo);
    const std::string seedText = std::to_string(seed);
    std::string text;
    for (const Pass& pass : passesOf(settings.mode)) {
        const int notes = noteCount(plan, pass.voices);
        text += "tokka: wrote ";
        text += abbreviated(settings.*pass.output);
        text += ": " + counted(plan.stepCount, "step");
        text += ", " + counted(notes, "note");
        if (notes == 0) {
            text += std::string(" (") + pass.silence + ")";
        }
        text += ", ";
        text += length;
        text += " (seed " + seedText + ")\n";
    }
    return text + takeLines(take, seed);
}

namespace {

// A dialogue file's drum track read as it was written: each event's tick,
// and whether it sounds (a note-on with a velocity).
struct DrumTrackReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 121; // the delta before the first event, after the head and the track name
    std::int64_t tick = 0;
    std::int64_t delta()
    {
        std::int64_t value = 0;
        while (at < size && (data[at] & 0x80) != 0) {
            value = value << 7 | (data[at++] & 0x7F);
        }
        return at < size ? value << 7 | data[at++] : value;
    }
    // The next sounding note-on's tick; false at the end of the track.
    bool nextSounding(std::int64_t& at_)
    {
        while (at + 3 <= size && data[at] != 0xFF) {
            const bool sounds = data[at + 2] != 0;
            at += 3;
            const std::int64_t now = tick;
            tick += delta();
            if (sounds) {
                at_ = now;
                return true;
            }
        }
        return false;
    }
};

} // namespace

MoveSize runMoves(const RunSettings& settings, const RunPlan& plan, const RunFiles& files)
{
    MoveSize moves;
    const double msPerTick = msPerTickAt(settings.tempo, kTicksPerQuarterNote);
    std::size_t i = 0;
    for (const Pass& pass : passesOf(settings.mode)) {
        const ByteBuffer& file = files.byPass[i++];
        DrumTrackReader track{dataOf(file), file.size};
        track.tick = track.delta();
        // The notes come in the order of their steps.
        const unsigned bits = keptVoices(pass.voices).allBits;
        std::int64_t tick = 0;
        for (int step = 0; step < plan.stepCount; ++step) {
            const auto count =
                std::bitset<kVoiceCount>(plan.steps[static_cast<std::size_t>(step)].sounding & bits).count();
            for (std::size_t k = 0; k < count && track.nextSounding(tick); ++k) {
                addMove(moves, static_cast<double>(tick - std::int64_t{step} * plan.stepTicks) * msPerTick);
            }
        }
    }
    return moves;
}

TakeReport runTake(const RunSettings& settings, const RunOptions& options)
{
    TakeReport take;
    const FeelOptions& f = settings.choices.feel;
    const std::string preset = settings.presetChoice >= 1 && settings.presetChoice <= 3
                                   ? "Tokka[" + std::to_string(settings.presetChoice) + "]"
                               : settings.presetChoice == 4 ? "the values typed in"
                                                            : "no humanising (Non)";
    if (settings.choices.groove != nullptr) {
        take.feel = "the groove '" + abbreviated(options.grooveName) + "', in place of " + preset;
        take.onTheGrid = true;
    } else if (f.natural) {
        take.feel = preset + ", natural";
        take.onTheGrid = true;
    } else {
        take.feel = preset + ", plain";
        take.feel += f.onGrid ? ", on the grid" : "";
        take.feel += f.separate ? ", not blended" : "";
        take.feel += f.driftMs > 0 ? ", drifting " + decimals(f.driftMs, 1) + " ms" : "";
        take.onTheGrid = f.onGrid;
        take.plainHint = "--natural or --on-grid plays them on the grid";
    }
    take.again = options.again;
    take.sameAnswers = true;
    return take;
}

std::vector<OutputFile> outputsOf(const RunSettings& settings, const RunFiles& files)
{
    std::vector<OutputFile> outputs;
    std::size_t i = 0;
    for (const Pass& pass : passesOf(settings.mode)) {
        const ByteBuffer& file = files.byPass[i++];
        outputs.push_back({settings.*pass.output, dataOf(file), file.size});
    }
    return outputs;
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
    const std::unique_ptr<RunPlan> plan(new RunPlan);
    DialogueNotes notes;
    std::vector<std::string> written;
    std::vector<std::string> failures; // after the files were in place
    bool outOfMemory = false;          // after the files were in place
    MoveSize moves;
    ErrorLines lines{err, options.sharedConsole};
    std::uint32_t seed = 0;
    settings.choices = options.choices;
    bool ok = runDialogue(in, out, files, settings, params, *table, notes, failure);
    settings.feel = dialogueFeel(settings);
    if (ok) {
        seed = static_cast<std::uint32_t>(clock());
        ok = renderAndWrite(out, files, settings, params, *table, seed, *plan, lines, written, failures, outOfMemory,
                            options.summary, moves, failure);
    }
    if (!ok) {
        out << failure.message;
        out.flush();
        // The message ends without a line break, so the detail starts a fresh line.
        err << "\ntokka: " << failure.detail << '\n';
        err.flush();
        return 1;
    }
    // The files are in place: running short of memory now changes none back.
    try {
        lines.put(afterwords(in, settings, *plan, seed, moves, notes, written, options));
        for (const std::string& line : failures) {
            lines.put("tokka: " + line + "\n");
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) {
        err << kOutOfMemoryAfterWriting;
        err.flush();
    }
    return failures.empty() && !outOfMemory ? 0 : kExitFailedAfterWriting;
}

} // namespace tokka
