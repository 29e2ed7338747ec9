// Reading a drum MIDI file named on the command line.
#include "console/midi_file.h"

#include "input/scan.h"

namespace tokka {

// Streams the file piece by piece into the reader while keeping its first bytes aside, then checks
// in turn that the read ended well, that those bytes are the MIDI mark and that the reader can
// finish.
bool readMidiFile(const std::string& name, const FileAccess& files, MidiPatternReader& reader, std::string& detail)
{
    std::string head;
    std::string why;
    const ReadEnd end = files.readPieces(
        name,
        [&](std::string_view piece) {
            // A piece may be shorter than the mark, so the head is gathered across pieces.
            if (head.size() < kMidiFileMagic.size()) {
                head += piece.substr(0, kMidiFileMagic.size() - head.size());
            }
            return feedMidiPattern(reader, piece);
        },
        why);
    if (end != ReadEnd::Done) {
        detail = std::string(end == ReadEnd::CannotOpen ? "cannot open '" : "cannot read '") + abbreviated(name) +
                 "': " + why;
        return false;
    }
    if (head != kMidiFileMagic) {
        detail = abbreviated(name) + ": not a Standard MIDI File (it does not begin with MThd)";
        return false;
    }
    if (!finishMidiPattern(reader)) {
        detail = reader.detail;
        return false;
    }
    return true;
}

} // namespace tokka
