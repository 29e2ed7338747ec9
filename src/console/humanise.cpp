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

std::string groupsText(const std::array<std::int64_t, kGroupCount>& byGroup)
{
    return "kick group " + std::to_string(byGroup[kKickGroup]) + ", snare group " +
           std::to_string(byGroup[kSnareGroup]) + ", cymbal group " + std::to_string(byGroup[kCymbalGroup]);
}

// What was humanised, a line a file, then the feel and the command again.
void songSummary(Job& job, const MidiRecord& record, const SongPlan& plan)
{
    const std::string seed = std::to_string(job.seed);
    std::vector<bool> drums(record.tracks.size(), false);
    for (const DrumNote& n : record.notes) {
        drums[n.track] = true;
    }
    const auto drumTracks = std::count(drums.begin(), drums.end(), true);
    std::string followed;
    if (plan.tempoChanges > 0 || plan.meterChanges > 0) {
        followed = ", " + counted(plan.tempoChanges, "tempo change") + " and " +
                   counted(plan.meterChanges, "meter change") + " followed";
    }
    TakeReport take = takeOf(job);
    take.moves = plan.felt;
    if (job.mode == OutputMode::OneFile) {
        job.err << "tokka: wrote " << abbreviated(job.options.outputs[0]) << ": "
                << counted(static_cast<std::int64_t>(plan.notes.size()), "drum note") << " humanised ("
                << groupsText(plan.byGroup) << ") in " << counted(drumTracks, "track") << ", "
                << counted(static_cast<std::int64_t>(record.tracks.size()) - drumTracks, "other track") << " unchanged"
                << followed << " (seed " << seed << ")\n"
                << takeLines(take, job.seed);
        return;
    }
    const char* const names[] = {"kick", "snare", "rest"};
    std::size_t p = 0;
    for (const Pass& pass : passesOf(OutputMode::FourMic)) {
        const auto notes = std::count_if(record.notes.begin(), record.notes.end(),
                                         [&](const DrumNote& n) { return keepsKey(pass.voices, n.key); });
        job.err << "tokka: wrote " << abbreviated(job.options.outputs[p]) << ": the " << names[p] << " part, "
                << counted(notes, "drum note") << " humanised" << followed << " (seed " << seed << ")\n";
        ++p;
    }
    job.err << takeLines(take, job.seed);
}

// How far --quantise moved the notes, and the figures it squeezed onto a
// grid too coarse for them.
void quantiseSummary(Job& job, const MidiRecord& record, const SongPlan& plan)
{
    const auto notes = static_cast<std::int64_t>(plan.notes.size());
    job.err << "tokka: " << record.fileName << ": --quantise snapped " << counted(notes, "note")
            << " onto the steps, by " << decimals(meanAbsMs(plan.snapped), 1) << " ms on average and "
            << decimals(plan.snapped.mostMs, 1) << " ms at most\n";
    const std::int64_t between = plan.halfwayNotes + plan.thirdNotes;
    // A played take strays that far now and then; a figure does so throughout.
    if (between == 0 || between * 100 < notes) {
        return;
    }
    job.err << "tokka: " << record.fileName << ": " << counted(between, "note") << (between == 1 ? " lies" : " lie")
            << " between the steps, ";
    if (job.grid == Grid::Straight) {
        job.err << "finer than sixteenths (" << plan.halfwayNotes << " as 32nds, " << plan.thirdNotes
                << " as triplets): try --shuffle, or leave out --quantise\n";
    } else {
        job.err << "finer than the shuffle grid: leave out --shuffle, or --quantise\n";
    }
}

// The song's files as the plan writes them: one, or a 4-mic set's three.
// False where two events of a track would lie too far apart.
bool songFiles(const Job& job, const MidiRecord& record, const SongPlan& plan, std::vector<ByteBuffer>& bytes)
{
    if (job.mode == OutputMode::OneFile) {
        bytes.resize(1);
        return writeSong(record, plan, bytes[0]);
    }
    bool written = true;
    for (const Pass& pass : passesOf(OutputMode::FourMic)) {
        bytes.emplace_back();
        written = written && writeSongPart(record, plan, pass.voices, bytes.back());
    }
    return written;
}

// What a song's run says once its files are in place.
void tellSong(Job& job, const MidiRecord& record, const SongPlan& plan, const std::vector<std::string>& notes)
{
    for (const std::string& note : notes) {
        job.err << "tokka: " << note << '\n';
    }
    // A warning, which -q does not hold back.
    if (const std::string unseen = unseenPlacesText(plan.unseen); !unseen.empty()) {
        job.err << "tokka: --groove: " << unseen << '\n';
    }
    if (job.options.quiet) {
        return;
    }
    if (plan.playedMs > 0) {
        job.err << "tokka: " << record.fileName << ": its drums are played already, " << decimals(plan.playedMs, 1)
                << " ms off the grid as a drummer's are: --quantise puts them on it before the feel, or --amount "
                   "50 adds half as much\n";
    }
    if (plan.otherGridFits) {
        job.err << "tokka: " << record.fileName << ": " << otherGridAdvice(job.grid) << '\n';
    }
    if (job.options.quantise) {
        quantiseSummary(job, record, plan);
    }
    songSummary(job, record, plan);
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
    SongFeel feel;
    if (const int status = presetOf(job, feel.params); status != 0) {
        return status;
    }
    feel.feel = resolveFeel(job.options.choices, !job.options.plain, job.mode, true);
    feel.grid = job.grid;
    feel.quantise = job.options.quantise;
    feel.seed = job.seed;
    SongPlan plan;
    std::string detail;
    if (!planSong(record, feel, plan, detail)) {
        return refuseJob(job, 1, detail);
    }
    std::vector<ByteBuffer> bytes;
    if (!songFiles(job, record, plan, bytes)) {
        return refuseJob(job, 1,
                         record.fileName + ": two events of a track would lie more than " +
                             std::to_string(kMostSongDelta) + " ticks apart, more than a MIDI file can hold");
    }
    std::vector<OutputFile> files;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        files.push_back({job.outputs[i], dataOf(bytes[i]), bytes[i].size});
    }
    std::vector<std::string> notes;
    if (const int status = replace(job, files, notes); status != 0) {
        return status;
    }
    return onceWritten(job, [&] { tellSong(job, record, plan, notes); });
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
