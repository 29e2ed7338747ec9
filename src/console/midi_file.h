// A drum MIDI file read whole, for the commands that take one by name.
#pragma once

#include <string>

#include "disk/files.h"
#include "input/midi_pattern.h"

namespace tokka {

// Feeds the file to reader, which the caller has started, and finishes it.
// False with detail when it cannot be opened, does not begin with MThd, or
// the reader refuses it.
bool readMidiFile(const std::string& name, const FileAccess& files, MidiPatternReader& reader, std::string& detail);

} // namespace tokka
