// tokka --learn-groove.
#include "console/learned_groove.h"

#include "groove/learn_groove.h"
#include "input/groove_file.h"
#include "input/midi_pattern.h"
#include "input/scan.h"
#include "model/text.h"

namespace tokka {

namespace {

std::string twoDecimals(double value) { return decimals(value, 2); }

void printComments(const std::string& name, const Groove& g, const GrooveLearning& learning, bool tempoGiven,
                   std::ostream& err)
{
    err << "# learned from " << abbreviated(name) << ": " << learning.notes.front()
        << (tempoGiven ? "" : " (the file gives no tempo: 120 taken)") << "\n";
    for (std::size_t i = 1; i < learning.notes.size(); ++i) {
        err << "# " << learning.notes[i] << "\n";
    }
    err << "# the groups share " << twoDecimals(g.shared) << " of a step's deviation (kick "
        << twoDecimals(g.groupShared[kKickGroup]) << ", snare " << twoDecimals(g.groupShared[kSnareGroup])
        << ", cymbal " << twoDecimals(g.groupShared[kCymbalGroup]) << "); the timing drifts by "
        << twoDecimals(g.driftMs) << " ms, with a DFA exponent of " << twoDecimals(g.driftExponent) << "\n";
    err << "# velocity: lag-1 memory " << twoDecimals(g.velocityMemory) << ", correlation with timing "
        << twoDecimals(g.velocityTiming) << "\n";
    err << "# timing is in ms: it holds at other tempos, where the same lateness is a smaller or larger\n"
        << "# part of a step\n";
}

} // namespace

int printLearnedGroove(const std::string& name, Grid grid, int drumChannel, bool quiet, const FileAccess& files,
                       std::ostream& out, std::ostream& err)
{
    MidiRecord record;
    Performance performance;
    std::string detail;
    if (!readTake(name, drumChannel, files, record, performance, detail)) {
        err << "tokka: " << detail << '\n';
        return 1;
    }
    Groove groove;
    GrooveLearning learning;
    if (!learnGroove(record, performance, grid, groove, learning)) {
        err << "tokka: " << record.fileName << ": " << learning.refusal << '\n';
        return 1;
    }
    out << grooveText(groove);
    out.flush();
    for (const std::string& warning : learning.warnings) {
        err << "tokka: " << record.fileName << ": " << warning << '\n';
    }
    if (!quiet) {
        printComments(name, groove, learning, !record.tempos.empty(), err);
    }
    return out ? 0 : 1;
}

} // namespace tokka
