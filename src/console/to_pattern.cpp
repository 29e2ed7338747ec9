// tokka --to-pattern.
#include "console/to_pattern.h"

#include <memory>
#include <vector>

#include "console/midi_file.h"
#include "input/midi_pattern.h"
#include "input/scan.h"

namespace tokka {

std::string patternText(const PatternTable& table, int barNum, int barDen)
{
    std::string text;
    int bar = 0;
    for (int i = 0; i < table.stepCount; ++i) {
        // The bar's first step: where a bar of num / den steps begins.
        if (static_cast<std::int64_t>(i) * barDen >= static_cast<std::int64_t>(bar) * barNum) {
            ++bar;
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
    MidiPatternReader reader;
    startMidiPattern(reader, abbreviated(name), drumChannel);
    const auto table = std::make_unique<PatternTable>();
    MidiPatternFacts facts;
    std::string detail;
    std::vector<std::string> notes;
    if (!readMidiFile(name, files, reader, detail) || !midiPatternOn(reader, grid, *table, facts, detail, notes)) {
        err << "tokka: " << detail << '\n';
        return 1;
    }
    const BarLength bar = barLengthOf(reader, grid);
    out << patternText(*table, bar.num, bar.den);
    out.flush();
    for (const std::string& note : notes) {
        if (!quiet) {
            err << "tokka: " << note << '\n';
        }
    }
    if (!out) {
        err << "tokka: standard output cannot be written\n";
        return 1;
    }
    return 0;
}

} // namespace tokka
