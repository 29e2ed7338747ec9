// Where the dialogue's pattern comes from: a text pattern, or a Standard
// MIDI File, told apart by the file's first bytes whatever its name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/files.h"
#include "input/midi_read.h"
#include "model/pattern_table.h"
#include "model/settings.h"

namespace tokka {

struct PatternSource {
    std::string fileName; // as the messages name it
    int drumChannel = 10;
    std::unique_ptr<MidiRecord> midi; // when the file is MIDI
};

// How reading the pattern went.
struct PatternRead {
    ReadEnd end = ReadEnd::Done; // CannotOpen or CannotRead: why says what
    std::string why;
    bool refused = false; // read, and refused: detail says why
    std::string detail;
    std::uint64_t bytes = 0; // read in all
};

// Reads the named file whole, once: a text pattern into table, a MIDI
// file into source.midi, keeping what keep asks; with only the drum notes
// kept, what no grid can make a pattern of is refused. A file refused as a
// pattern that holds a NUL byte or begins as a known binary format does is
// named as neither MIDI nor text.
PatternRead readPatternFile(const FileAccess& files, const std::string& name, PatternSource& source,
                            PatternTable& table, MidiKeep keep = MidiKeep::DrumHits);

// The pattern on the grid the dialogue chose. A text pattern is in the
// table already; a MIDI file's notes are put on the grid now. False with
// detail when a MIDI file gives no pattern on it; notes gets what it read.
bool patternOnGrid(const PatternSource& source, Grid grid, PatternTable& table, std::string& detail,
                   std::vector<std::string>& notes);

} // namespace tokka
