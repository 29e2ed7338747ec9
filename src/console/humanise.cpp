// tokka --humanise.
#include "console/humanise.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "console/messages.h"
#include "console/output_clash.h"
#include "console/run.h"
#include "console/take_feel.h"
#include "core/song_take.h"
#include "groove/grid_fit.h"
#include "groove/groove_play.h"
#include "groove/render.h"
#include "groove/song.h"
#include "input/midi_pattern.h"
#include "input/pattern_source.h"
#include "input/preset.h"
#include "input/scan.h"
#include "midi/song_writer.h"
#include "model/drum_keys.h"
#include "model/presets.h"
#include "model/text.h"

namespace tokka {

namespace {

// "-" is standard input or output; any other name is taken as given.
std::string fileNamed(const std::string& name, const char* standard) { return name == "-" ? standard : name; }

struct Job {
    const Options& options;
    const FileAccess& files;
    std::ostream& err;
    std::string input;                // as opened
    std::vector<std::string> outputs; // as replaced
    OutputMode mode = OutputMode::OneFile;
    Grid grid = Grid::Straight;
    std::uint32_t seed = 0;
    std::vector<std::string> failures; // after the files were in place
    bool outOfMemory = false;          // after the files were in place
};

int refuseJob(Job& job, int status, const std::string& line)
{
    job.err << "tokka: " << line << '\n';
    return status;
}

// The preset: a shipped one by its name, of the mode's set, or a preset
// file of one line of ten values.
int presetOf(Job& job, GrooveParams& params)
{
    const std::string name = job.options.preset.empty() ? std::string(kDefaultPreset) : job.options.preset;
    const auto* shipped = std::find_if(std::begin(kBuiltInPresets), std::end(kBuiltInPresets),
                                       [&name](const BuiltInPreset& p) { return p.name == name; });
    if (shipped != std::end(kBuiltInPresets)) {
        params = takenOn(job.mode == OutputMode::FourMic ? shipped->fourMic : shipped->oneFile, job.grid);
        return 0;
    }
    std::string line;
    std::string why;
    const ReadEnd end = readPresetLine(job.files, name, line, why);
    if (end == ReadEnd::CannotOpen) {
        return refuseJob(job, 2,
                         "--preset " + quoted(name) + " is neither studio, funk nor loose, and no preset file: " + why);
    }
    if (end == ReadEnd::CannotRead) {
        return refuseJob(job, 1, "cannot read preset file " + quoted(name) + ": " + why);
    }
    std::string detail;
    std::vector<std::string> notes;
    if (!readPreset(line, abbreviated(name), job.grid, params, detail, notes)) {
        return refuseJob(job, 1, detail);
    }
    for (const std::string& note : notes) {
        job.err << "tokka: " << note << '\n';
    }
    return 0;
}

// The feel by name, as the command line chose it.
TakeReport takeOf(const Job& job)
{
    const Options& o = job.options;
    TakeReport take;
    const std::string preset = o.preset.empty() ? std::string(kDefaultPreset) : abbreviated(o.preset);
    if (o.choices.groove != nullptr) {
        take.feel = "the groove '" + abbreviated(o.groove) + "'";
        take.onTheGrid = true;
    } else if (o.plain) {
        const FeelOptions& f = o.choices.feel;
        take.feel = preset + ", plain";
        take.feel += f.onGrid ? ", on the grid" : "";
        take.feel += f.separate ? ", not blended" : "";
        take.feel += f.driftMs > 0 ? ", drifting " + decimals(f.driftMs, 1) + " ms" : "";
        take.onTheGrid = f.onGrid;
        take.plainHint = "without --plain, " + preset + " plays them on the grid";
    } else {
        take.feel = preset + ", natural";
        take.onTheGrid = true;
    }
    take.feel += o.quantise ? ", quantised first" : "";
    take.again = o.again;
    return take;
}

// The outputs named twice, or naming the input, are refused as the dialogue refuses them.
int checkOutputs(Job& job)
{
    std::vector<NamedFile> outputs;
    for (std::size_t i = 0; i < job.outputs.size(); ++i) {
        outputs.push_back({job.outputs[i], job.options.outputs[i]});
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string clash =
            outputClash(job.files, outputs, i, {job.input, job.options.humanise}, "output", "the file to humanise");
        if (!clash.empty()) {
            return refuseJob(job, 1, clash);
        }
    }
    return 0;
}

int replace(Job& job, const std::vector<OutputFile>& files, std::vector<std::string>& notes)
{
    ReplaceReport report;
    report.waiting = [&job](const std::string& line) { job.err << "tokka: " << line << '\n'; };
    std::string failedName;
    std::string why;
    if (!job.files.replaceFiles(files, report, failedName, why)) {
        return refuseJob(job, 1, "cannot write " + quoted(failedName) + ": " + why);
    }
    notes = std::move(report.notes);
    job.failures = std::move(report.failures);
    job.outOfMemory = report.outOfMemory;
    return 0;
}

// The exit status of a run whose files are in place: what failed after is
// told whether or not the run is quiet.
int statusOnceWritten(Job& job)
{
    for (const std::string& line : job.failures) {
        job.err << "tokka: " << line << '\n';
    }
    if (job.outOfMemory) {
        job.err << kOutOfMemoryAfterWriting;
    }
    return job.failures.empty() && !job.outOfMemory ? 0 : kExitFailedAfterWriting;
}

// What follows the replace, told once the files are in place: running short
// of memory then is no failure to change nothing.
template <typename Tell>
int onceWritten(Job& job, Tell tell)
{
    try {
        tell();
    } catch (const std::bad_alloc&) {
        job.outOfMemory = true;
    }
    return statusOnceWritten(job);
}

// A text pattern, rendered as the dialogue renders it.
int humanisePattern(Job& job, const PatternTable& table)
{
    RunSettings settings;
    settings.inputName = job.input;
    settings.mode = job.mode;
    settings.grid = job.grid;
    settings.tempo = job.options.tempo.value_or(120);
    settings.choices = job.options.choices;
    if (job.mode == OutputMode::FourMic) {
        settings.kickOutName = job.outputs[0];
        settings.snareOutName = job.outputs[1];
        settings.overheadOutName = job.outputs[2];
    } else {
        settings.outputName = job.outputs[0];
    }
    GrooveParams params;
    if (const int status = presetOf(job, params); status != 0) {
        return status;
    }
    settings.feel = resolveFeel(settings.choices, !job.options.plain, job.mode, false);
    const auto plan = std::make_unique<RunPlan>();
    const auto rendered = std::make_unique<RunFiles>();
    renderRun(settings, params, table, job.seed, *plan, *rendered);
    std::vector<std::string> notes;
    if (const int status = replace(job, outputsOf(settings, *rendered), notes); status != 0) {
        return status;
    }
    return onceWritten(job, [&] {
        for (const std::string& note : notes) {
            job.err << "tokka: " << note << '\n';
        }
        if (!job.options.quiet) {
            TakeReport take = takeOf(job);
            take.moves = runMoves(settings, *plan, *rendered);
            job.err << runSummary(settings, *plan, job.seed, take);
        }
    });
}

// A MIDI file, humanised as it is.
int humaniseSong(Job& job, const MidiRecord& record)
{
    if (job.options.tempo) {
        return refuseJob(job, 2, "--tempo goes with a text pattern: the file's tempo map holds (try 'tokka --help')");
    }
    if (record.drums.empty()) {
        return refuseJob(job, 1, noDrumNotes(record));
    }
    SongRequest request;
    if (const int status = presetOf(job, request.feel.params); status != 0) {
        return status;
    }
    request.feel.feel = resolveFeel(job.options.choices, !job.options.plain, job.mode, true);
    request.feel.grid = job.grid;
    request.feel.quantise = job.options.quantise;
    request.feel.seed = job.seed;
    request.mode = job.mode;
    request.outputNames = job.options.outputs;
    SongTake song;
    std::string refusal;
    if (!humaniseSongTake(record, request, song, refusal)) {
        return refuseJob(job, 1, refusal);
    }
    std::vector<OutputFile> files;
    for (std::size_t i = 0; i < song.files.size(); ++i) {
        files.push_back({job.outputs[i], dataOf(song.files[i]), song.files[i].size});
    }
    std::vector<std::string> notes;
    if (const int status = replace(job, files, notes); status != 0) {
        return status;
    }
    return onceWritten(job, [&] {
        for (const std::string& note : notes) {
            job.err << "tokka: " << note << '\n';
        }
        job.err << song.warnings;
        if (!job.options.quiet) {
            TakeReport take = takeOf(job);
            take.moves = song.moves;
            job.err << song.summary << takeLines(take, job.seed);
        }
    });
}

} // namespace

int humanise(const Options& options, const FileAccess& files, std::ostream& err,
             const std::function<std::int64_t()>& clock)
{
    Job job{options, files, err,  fileNamed(options.humanise, "/dev/stdin"), {}, OutputMode::OneFile, Grid::Straight,
            0,       {},    false};
    for (const std::string& name : options.outputs) {
        job.outputs.push_back(fileNamed(name, "/dev/stdout"));
    }
    job.mode = options.fourMic ? OutputMode::FourMic : OutputMode::OneFile;
    job.grid = options.shuffle ? Grid::Shuffle : Grid::Straight;
    job.seed = options.seed ? *options.seed : static_cast<std::uint32_t>(clock());
    if (const int status = checkOutputs(job); status != 0) {
        return status;
    }
    if (options.choices.groove != nullptr) {
        const std::string mismatch = gridMismatch(*options.choices.groove, job.grid);
        if (!mismatch.empty()) {
            return refuseJob(job, 1,
                             "--groove: " + mismatch +
                                 (job.grid == Grid::Shuffle ? ": leave out --shuffle" : ": give --shuffle"));
        }
    }
    PatternSource source;
    source.fileName = abbreviated(options.humanise);
    source.drumChannel = options.choices.drumChannel;
    const auto table = std::make_unique<PatternTable>();
    const PatternRead read = readPatternFile(files, job.input, source, *table, MidiKeep::Song);
    if (read.end != ReadEnd::Done) {
        return refuseJob(job, 1,
                         std::string(read.end == ReadEnd::CannotOpen ? "cannot open " : "cannot read ") +
                             quoted(options.humanise) + ": " + read.why);
    }
    if (read.bytes == 0) {
        return refuseJob(job, 1, quoted(options.humanise) + " is empty: nothing to humanise; no file was changed");
    }
    if (read.refused) {
        return refuseJob(job, 1, read.detail);
    }
    if (source.midi) {
        return humaniseSong(job, *source.midi);
    }
    if (options.quantise) {
        return refuseJob(job, 2,
                         "--quantise goes with a MIDI file: a text pattern is on the grid (try 'tokka --help')");
    }
    return humanisePattern(job, *table);
}

} // namespace tokka
