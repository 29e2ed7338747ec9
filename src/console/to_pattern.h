// tokka --to-pattern FILE.mid: the pattern a drum MIDI file is read as,
// printed as text a user can read and edit.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "disk/files.h"
#include "model/pattern_table.h"
#include "model/settings.h"

namespace tokka {

// The pattern as text: twelve levels a line, a heading line at each bar
// (the first naming the columns), the bars starting at barStarts (steps, in
// order, the first 0).
std::string patternText(const PatternTable& table, const std::vector<std::int64_t>& barStarts);

// Reads name as a MIDI pattern on the grid and prints it on out, what was
// read on err (unless quiet). Returns the exit status: 0, or 1 with a line
// on err when the file is no pattern.
int printMidiPattern(const std::string& name, Grid grid, int drumChannel, bool quiet, const FileAccess& files,
                     std::ostream& out, std::ostream& err);

} // namespace tokka
