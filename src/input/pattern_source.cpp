// Where the dialogue's pattern comes from.
#include "input/pattern_source.h"

#include <algorithm>
#include <iterator>

#include "input/midi_pattern.h"
#include "input/pattern_text.h"

namespace tokka {

namespace {

// The first bytes of files a musician may give by mistake: sound, pictures,
// archives, documents, projects.
bool binaryHead(std::string_view head)
{
    constexpr std::string_view kMagic[] = {"RIFF",         "FORM",       "OggS",     "fLaC", "ID3",    "\x89PNG",
                                           "\xFF\xD8\xFF", "PK\x03\x04", "\x1F\x8B", "%PDF", "\177ELF"};
    return std::any_of(std::begin(kMagic), std::end(kMagic),
                       [head](std::string_view magic) { return head.substr(0, magic.size()) == magic; });
}

bool holdsNul(std::string_view piece) { return piece.find('\0') != std::string_view::npos; }

} // namespace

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
    read.bytes = head.size();
    if (head == kMidiFileMagic) {
        source.midi = std::make_unique<MidiRecord>();
        source.midi->fileName = source.fileName;
        source.midi->drumChannel = source.drumChannel;
        read.refused = !readMidiRecord(bytes, head, keep, *source.midi, read.detail) ||
                       (keep == MidiKeep::DrumHits && !midiPatternPossible(*source.midi, read.detail));
        return read;
    }
    PatternReader text;
    startPattern(text, table, source.fileName);
    bool binary = binaryHead(head) || holdsNul(head);
    feedPattern(text, head);
    read.end = readPiecesFrom(
        bytes,
        [&](std::string_view more) {
            read.bytes += more.size();
            binary = binary || holdsNul(more);
            return feedPattern(text, more);
        },
        read.why);
    if (read.end == ReadEnd::Done && !finishPattern(text)) {
        read.refused = true;
        read.detail = binary ? source.fileName + ": not a MIDI file or a text pattern" : text.detail;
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
