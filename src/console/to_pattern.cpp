// tokka --to-pattern.
#include "console/to_pattern.h"

#include <memory>
#include <vector>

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
    std::string head;
    std::string why;
    const bool opened = files.readPieces(
        name,
        [&](std::string_view piece) {
            if (head.size() < kMidiFileMagic.size()) {
                head += piece.substr(0, kMidiFileMagic.size() - head.size());
            }
            return feedMidiPattern(reader, piece);
        },
        why);
    if (!opened) {
        err << "tokka: cannot open '" << abbreviated(name) << "': " << why << '\n';
        return 1;
    }
    if (head != kMidiFileMagic) {
        err << "tokka: " << abbreviated(name) << ": not a Standard MIDI File (it does not begin with MThd)\n";
        return 1;
    }
    const auto table = std::make_unique<PatternTable>();
    MidiPatternFacts facts;
    std::string detail;
    std::vector<std::string> notes;
    if (!finishMidiPattern(reader) || !midiPatternOn(reader, grid, *table, facts, detail, notes)) {
        err << "tokka: " << (reader.failed ? reader.detail : detail) << '\n';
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
