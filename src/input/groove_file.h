// The groove file: a text a person can read and edit. Its first line names
// the format and its version; then the bar, the tempo, the memory and
// coupling figures, and a line for each group's timing and each voice's
// velocity at each place in the bar. '#' starts a comment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "disk/files.h"
#include "model/groove.h"

namespace tokka {

// The largest groove file read: a bar of 96 steps takes some 70 KB.
constexpr std::size_t kMostGrooveBytes = std::size_t{1} << 20;

// The groove as its file holds it.
std::string grooveText(const Groove& groove);

// Reads a groove file's text. False with detail ("name: line N: what", or
// "name: what") when it is malformed, of another version, out of range or
// incomplete.
bool readGroove(std::string_view text, const std::string& name, Groove& groove, std::string& detail);

// The file named name, read whole through files, up to kMostGrooveBytes.
ReadEnd readGrooveFile(const FileAccess& files, const std::string& name, std::string& text, bool& tooLarge,
                       std::string& why);

// The groove file named name, read and checked. False with detail, which
// names the file: it cannot be read, is too large, or readGroove refuses it.
bool loadGroove(const FileAccess& files, const std::string& name, Groove& groove, std::string& detail);

} // namespace tokka
