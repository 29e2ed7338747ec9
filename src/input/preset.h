// The preset file reader: ten comma-separated humanising values on the first line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "disk/files.h"
#include "input/scan.h"
#include "model/settings.h"

namespace tokka {

constexpr std::size_t kPresetLineLimit = 255; // characters of the first line that count

// "TOKKA1.DAT" .. "TOKKA3.DAT" for choices 1..3, in the working directory.
std::string presetFileName(int choice);

// The first line of the preset file name, as far as it counts (a
// byte-order mark does not count against the limit): the rest of the file,
// whatever it is, is not read.
ReadEnd readPresetLine(const FileAccess& files, const std::string& name, std::string& line, std::string& why);

// Fills params from the preset text, checking each value as it is taken.
// On a shuffle grid the genre shifts are zeroed before they are checked.
// Returns false with detail "name: field N: what" at the first missing or
// out-of-range value; params is then partly filled. A field not read as it
// is written (letters, "4.5", "2 6") gets a line in notes: "name: field N
// 'text' is not a number; read as 0".
bool readPreset(std::string_view text, std::string_view fileName, Grid grid, GrooveParams& params, std::string& detail,
                std::vector<std::string>& notes);

} // namespace tokka
