// tokka --learn-preset.
#include "console/learn_preset.h"

#include "groove/learn.h"
#include "groove/learn_groove.h"
#include "input/midi_pattern.h"
#include "input/scan.h"

namespace tokka {

namespace {

std::string figure(double ms) { return decimals(ms, 1); }

const char* const kGroupNames[kGroupCount] = {"kick group", "snare group", "hi-hat and ride"};

void printComments(const std::string& name, const LearnedPreset& learned, const Performance& performance,
                   bool tempoGiven, std::ostream& err)
{
    err << "# learned from " << abbreviated(name) << ": " << learned.steps << " steps at " << performance.tempo
        << " BPM" << (tempoGiven ? "" : " (the file gives no tempo: 120 taken)") << "\n";
    err << "# for takes unblended: the 4-mic files, or one file with --no-blend; offsets are in ticks, so at\n"
        << "# another tempo the groups sit nearer the grid or further from it in ms\n";
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const GroupFigures& p = learned.played.groups[g];
        const GroupFigures& t = learned.takes.groups[g];
        if (p.notes > 0) {
            err << "# " << kGroupNames[g] << ": the part " << figure(p.mean) << " ms from the grid, spread "
                << figure(p.spread) << " ms; the preset's takes" << (learned.onGrid ? " with --on-grid " : " ")
                << figure(t.mean) << " and " << figure(t.spread) << "\n";
        }
    }
    if (learned.played.hasAnd) {
        err << "# \"&\" shift of kick and snare: the part " << figure(learned.played.andShift) << " ms; the takes "
            << figure(learned.takes.andShift) << "\n";
    }
    if (learned.onGrid) {
        err << "# the part's groups sit earlier than offsets that only delay a note can put them: play the\n"
            << "# preset with --on-grid, which puts the hi-hats on the grid ("
            << figure(learned.played.groups[kCymbalGroup].mean) << " ms in the part) and the others as far\n"
            << "# from them as the part has them\n";
    }
}

} // namespace

bool readTake(const std::string& name, int drumChannel, const FileAccess& files, MidiRecord& record,
              Performance& performance, std::string& detail)
{
    record.fileName = abbreviated(name);
    record.drumChannel = drumChannel;
    return readMidiFileRecord(name, files, MidiKeep::DrumHits, record, detail) &&
           performanceOf(record, performance, detail);
}

int printLearnedPreset(const std::string& name, Grid grid, int drumChannel, bool quiet, const FileAccess& files,
                       std::ostream& out, std::ostream& err)
{
    MidiRecord record;
    Performance performance;
    std::string detail;
    LearnedPreset learned;
    if (!readTake(name, drumChannel, files, record, performance, detail) || !learnPreset(performance, grid, learned)) {
        err << "tokka: " << (detail.empty() ? abbreviated(name) + ": " + learned.detail : detail) << '\n';
        return 1;
    }
    // What the groove learner would refuse, this one learns, and says what it is worth.
    TakeCheck check = checkTake(record, performance, grid);
    if (!check.refusal.empty()) {
        check.warnings.insert(check.warnings.begin(), check.refusal);
    }
    if (const int changes = tempoChanges(record); changes > 0) {
        check.warnings.push_back("the tempo changes " + counted(changes, "time") +
                                 ": the values are learned at the first note's, " + std::to_string(performance.tempo) +
                                 " BPM");
    }
    std::string line;
    for (int i = 0; i < kGrooveParamCount; ++i) {
        line += std::to_string(learned.params.*kGrooveFields[i]) + (i + 1 < kGrooveParamCount ? "," : "\n");
    }
    out << line;
    out.flush();
    for (const std::string& warning : check.warnings) {
        err << "tokka: " << record.fileName << ": " << warning << '\n';
    }
    if (!quiet) {
        printComments(name, learned, performance, !record.tempos.empty(), err);
    }
    return out ? 0 : 1;
}

} // namespace tokka
