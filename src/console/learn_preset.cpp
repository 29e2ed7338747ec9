// tokka --learn-preset.
#include "console/learn_preset.h"

#include <cmath>

#include "groove/learn.h"
#include "groove/learn_groove.h"
#include "input/midi_pattern.h"
#include "input/scan.h"
#include "model/text.h"

namespace tokka {

namespace {

std::string msText(double ms) { return decimals(ms, 1); }

const char* const kGroupNames[kGroupCount] = {"kick group", "snare group", "hi-hat and ride"};

// A memory figure, or "-" where too few notes show it.
std::string memoryFigure(double value, bool share)
{
    // NaN is the mark of a figure that could not be measured. A share is a fraction: 0.125 prints
    // as 12.5%, while the other figures keep two decimals.
    return std::isnan(value) ? "-" : share ? decimals(100 * value, 1) + "%" : decimals(value, 2);
}

std::string memoryText(const MemoryFigures& m)
{
    // The order must stay that of the legend in printChoices, which is where the reader is told
    // what the four figures are.
    return memoryFigure(m.alpha, false) + ", " + memoryFigure(m.lag1, false) + ", " + memoryFigure(m.kickHat, false) +
           ", " + memoryFigure(m.apart, true);
}

std::string timingText(const TimingFigures& t)
{
    std::string text;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        if (t.groups[g].notes > 0) {
            text += std::string(text.empty() ? "" : "; ") + kGroupNames[g] + " " + msText(t.groups[g].mean) + " ms, " +
                    msText(t.groups[g].spread);
        }
    }
    return text;
}

// What each way of playing the line reaches against the part, and the closer one.
void printChoices(const LearnedPreset& learned, std::ostream& err)
{
    const std::string unblended = learned.unblended.feel.onGrid ? "--no-blend --on-grid" : "--no-blend";
    err << "# from note to note (the hi-hats' DFA exponent and lag-1, the kick and hi-hat's correlation,\n"
        << "# a step's groups 20 ms apart or more), and where the groups sit (mean ms, spread):\n"
        << "#   the part: " << memoryText(learned.playedMemory) << "; " << timingText(learned.played) << "\n"
        << "#   " << unblended << ": " << memoryText(learned.unblended.memory) << "; "
        << timingText(learned.unblended.timing) << "\n"
        << "#   --natural: " << memoryText(learned.natural.memory) << "; " << timingText(learned.natural.timing)
        << "\n";
    // A smaller distance is closer; on a tie the advice is the unblended line.
    if (learned.natural.distance < learned.unblended.distance) {
        err << "# play the line with --natural: its takes come closer to the part\n";
    } else {
        err << "# play the line with " << unblended << " (or as a 4-mic set): its takes come closer to the part\n";
    }
}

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
            err << "# " << kGroupNames[g] << ": the part " << msText(p.mean) << " ms from the grid, spread "
                << msText(p.spread) << " ms; the preset's takes" << (learned.onGrid ? " with --on-grid " : " ")
                << msText(t.mean) << " and " << msText(t.spread) << "\n";
        }
    }
    if (learned.played.hasAnd) {
        err << "# \"&\" shift of kick and snare: the part " << msText(learned.played.andShift) << " ms; the takes "
            << msText(learned.takes.andShift) << "\n";
    }
    if (learned.onGrid) {
        err << "# the part's groups sit earlier than offsets that only delay a note can put them: play the\n"
            << "# preset with --on-grid, which puts the hi-hats on the grid ("
            << msText(learned.played.groups[kCymbalGroup].mean) << " ms in the part) and the others as far\n"
            << "# from them as the part has them\n";
    }
    printChoices(learned, err);
}

} // namespace

int printLearnedPreset(const std::string& name, Grid grid, int drumChannel, bool quiet, const FileAccess& files,
                       std::ostream& out, std::ostream& err)
{
    MidiRecord record;
    Performance performance;
    std::string detail;
    LearnedPreset learned;
    if (!readTake(name, drumChannel, files, record, performance, detail) ||
        !learnPreset(performance, grid, learned, &record)) {
        // An empty detail means that readTake succeeded and learnPreset refused; its reason is in
        // learned.detail, and the file name is added here.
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
                                 ": each note is measured at the tempo in force at it, and the values are for " +
                                 std::to_string(performance.tempo) + " BPM, the first note's");
    }
    std::string line;
    for (int i = 0; i < kGrooveParamCount; ++i) {
        // The index binds before .*, so this picks the i-th member pointer and reads that field of
        // params. kGrooveFields thus fixes the order of the values; commas separate them and the
        // last one gets the newline.
        line += std::to_string(learned.params.*kGrooveFields[i]) + (i + 1 < kGrooveParamCount ? "," : "\n");
    }
    out << line;
    // Flushed so that the return below sees a failed write.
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
