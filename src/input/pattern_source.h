// Where the dialogue's pattern comes from: a text pattern, or a Standard
// MIDI File, told apart by the file's first bytes whatever its name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/midi_pattern.h"
#include "input/pattern.h"
#include "model/pattern.h"
#include "model/settings.h"

namespace tokka {

struct PatternSource {
    PatternTable* table = nullptr;
    std::string fileName;
    int drumChannel = 10;
    std::string head; // the first bytes, until they tell what the file is
    bool decided = false;
    PatternReader text;
    std::unique_ptr<MidiPatternReader> midi; // when the file is MIDI
};

void startPatternSource(PatternSource& source, PatternTable& table, std::string_view fileName, int drumChannel);

// Takes the next piece of the file; false once nothing more needs to be read.
bool feedPatternSource(PatternSource& source, std::string_view piece);

// The file has ended. False with detail when it is refused: a text pattern
// whatever the grid, a MIDI file where it is malformed.
bool finishPatternSource(PatternSource& source, std::string& detail);

// The pattern on the grid the dialogue chose. A text pattern is in the
// table already; a MIDI file's notes are put on the grid now. False with
// detail when a MIDI file gives no pattern on it; notes gets what it read.
bool patternOnGrid(PatternSource& source, Grid grid, std::string& detail, std::vector<std::string>& notes);

} // namespace tokka
