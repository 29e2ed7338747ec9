// tokka --to-pattern.
#include "console/to_pattern.h"

#include <memory>
#include <vector>

#include "input/midi_pattern.h"
#include "input/scan.h"
#include "model/text.h"

namespace tokka {

// Reads a MIDI file as a drum pattern and prints it as editable text. printMidiPattern loads the
// record, lays it on the grid as a table, and passes the table with its bar starts to patternText,
// which builds the whole text before any of it is written. Only the pattern goes to out; failures
// and notes go to err.
std::string patternText(const PatternTable& table, const std::vector<std::int64_t>& barStarts)
{
    std::string text;
    std::size_t bar = 0;
    for (int i = 0; i < table.stepCount; ++i) {
        if (bar < barStarts.size() && i >= barStarts[bar]) {
            // bar counts the starts reached, so it is also the heading's number: with starts 0 and
            // 16, step 16 moves it from 1 to 2. Starts sharing a step get one heading, numbered
            // for the last.
            while (bar < barStarts.size() && i >= barStarts[bar]) {
                ++bar;
            }
            text += "A bar " + std::to_string(bar);
            text += bar == 1 ? ": kick,snare,open hh,closed hh,pedal hh,crash,ride,floor tom,low tom,mid tom,side "
                               "stick,cowbell\n"
                             : "\n";
        }
        const StepLevels& levels = table.steps[static_cast<std::size_t>(i)];
        for (std::size_t v = 0; v < levels.size(); ++v) {
            text += static_cast<char>('0' + levels[v]);
            text += v + 1 < levels.size() ? ',' : '\n';
        }
    }
    return text;
}

int printMidiPattern(const std::string& name, Grid grid, int drumChannel, bool quiet, const FileAccess& files,
                     std::ostream& out, std::ostream& err)
{
    MidiRecord record;
    record.fileName = abbreviated(name);
    record.drumChannel = drumChannel;
    const auto table = std::make_unique<PatternTable>();
    MidiPatternFacts facts;
    std::string detail;
    std::vector<std::string> notes;
    if (!readMidiFileRecord(name, files, MidiKeep::DrumHits, record, detail) ||
        !midiPatternOn(record, grid, *table, facts, detail, notes)) {
        err << "tokka: " << detail << '\n';
        return 1;
    }
    out << patternText(*table, barStartsOf(record, grid, table->stepCount));
    out.flush();
    for (const std::string& note : notes) {
        if (!quiet) {
            err << "tokka: " << note << '\n';
        }
    }
    // Tested after the flush, since buffered text may fail only there.
    if (!out) {
        err << "tokka: standard output cannot be written\n";
        return 1;
    }
    return 0;
}

} // namespace tokka
