// Where the dialogue's pattern comes from.
#include "input/pattern_source.h"

#include "input/midi_pattern.h"
#include "input/pattern.h"

namespace tokka {

// Two kinds of failure stay apart: end and why report a file that could not be opened or read,
// while refused and detail report content that was turned down, with end still Done.
PatternRead readPatternFile(const FileAccess& files, const std::string& name, PatternSource& source,
                            PatternTable& table, MidiKeep keep)
{
    PatternRead read;
    ByteSource bytes;
    read.end = files.open(name, bytes, read.why);
    if (read.end != ReadEnd::Done) {
        return read;
    }
    // The first bytes tell what the file is.
    std::string head;
    if (!readHead(bytes, head, read.why)) {
        read.end = ReadEnd::CannotRead;
        return read;
    }
    if (head == kMidiFileMagic) {
        source.midi = std::make_unique<MidiRecord>();
        source.midi->fileName = source.fileName;
        source.midi->drumChannel = source.drumChannel;
        // The order matters: the record is tested for a possible pattern only once it has been
        // read without error, and only when just the drum hits are kept.
        read.refused = !readMidiRecord(bytes, head, keep, *source.midi, read.detail) ||
                       (keep == MidiKeep::DrumHits && !midiPatternPossible(*source.midi, read.detail));
        return read;
    }
    PatternReader text;
    startPattern(text, table, source.fileName);
    // These bytes have already left the source, so they must be fed first or the first line would
    // lose up to four characters. The result can be ignored because a rejection stays set in text
    // and finishPattern returns it.
    feedPattern(text, head);
    read.end = readPiecesFrom(
        bytes, [&text](std::string_view more) { return feedPattern(text, more); }, read.why);
    // Needed even when every piece was accepted: a last line without a line break is only
    // completed and stored here.
    if (read.end == ReadEnd::Done && !finishPattern(text)) {
        read.refused = true;
        read.detail = text.detail;
    }
    return read;
}

bool patternOnGrid(const PatternSource& source, Grid grid, PatternTable& table, std::string& detail,
                   std::vector<std::string>& notes)
{
    // A null midi marks a text pattern, so grid, detail and notes are left untouched.
    if (!source.midi) {
        return true;
    }
    MidiPatternFacts facts;
    return midiPatternOn(*source.midi, grid, table, facts, detail, notes);
}

} // namespace tokka
