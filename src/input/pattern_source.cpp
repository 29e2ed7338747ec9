// Where the dialogue's pattern comes from.
#include "input/pattern_source.h"

namespace tokka {

void startPatternSource(PatternSource& source, PatternTable& table, std::string_view fileName, int drumChannel)
{
    source.table = &table;
    source.fileName = std::string(fileName);
    source.drumChannel = drumChannel;
    source.head.clear();
    source.decided = false;
    source.midi.reset();
    startPattern(source.text, table, fileName);
}

namespace {

// Hands what is held and the piece to the reader the file turned out to need.
bool feedDecided(PatternSource& source, std::string_view piece)
{
    if (source.midi) {
        return feedMidiPattern(*source.midi, piece);
    }
    return feedPattern(source.text, piece);
}

void decide(PatternSource& source)
{
    source.decided = true;
    if (source.head == kMidiFileMagic) {
        source.midi = std::make_unique<MidiPatternReader>();
        startMidiPattern(*source.midi, source.fileName, source.drumChannel);
    }
}

} // namespace

bool feedPatternSource(PatternSource& source, std::string_view piece)
{
    if (source.decided) {
        return feedDecided(source, piece);
    }
    // The first bytes may come in pieces smaller than the magic.
    const std::size_t wanted = kMidiFileMagic.size() - source.head.size();
    const std::string_view more = piece.substr(0, wanted);
    source.head += more;
    if (source.head.size() < kMidiFileMagic.size() && more.size() == piece.size()) {
        return true;
    }
    decide(source);
    const std::string held = source.head;
    return feedDecided(source, held) && feedDecided(source, piece.substr(more.size()));
}

bool finishPatternSource(PatternSource& source, std::string& detail)
{
    if (!source.decided) {
        decide(source); // shorter than the magic: a text pattern
        const std::string held = source.head;
        feedDecided(source, held);
    }
    const bool ok = source.midi ? finishMidiPattern(*source.midi) : finishPattern(source.text);
    detail = source.midi ? source.midi->detail : source.text.detail;
    return ok;
}

bool patternOnGrid(PatternSource& source, Grid grid, std::string& detail, std::vector<std::string>& notes)
{
    if (!source.midi) {
        return true;
    }
    MidiPatternFacts facts;
    return midiPatternOn(*source.midi, grid, *source.table, facts, detail, notes);
}

} // namespace tokka
