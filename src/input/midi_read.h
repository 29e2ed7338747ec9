// A Standard MIDI File read into a record of what it holds: the header, the
// tempo map, the meters, the drum-channel notes as played, the notes of
// every channel counted, and, where asked, every event of every track as
// the file has it. The bytes are pulled from a source through a cursor
// bounded by the chunk it is in, so no length field can take a read past
// its chunk. Deciding what the notes mean (a pattern, a take to learn from,
// a song to humanise) is the second stage's, and shared.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disk/files.h"
#include "model/midi_record.h"

namespace tokka {

// What a file begins with, and what tells a MIDI file from a text pattern.
constexpr std::string_view kMidiFileMagic = "MThd";

// The file's first bytes, up to the magic's length: what tells a MIDI file
// from a text pattern, whatever pieces they come in. False with why when a
// read fails; a file shorter than the magic gives what it has.
bool readHead(ByteSource& source, std::string& head, std::string& why);

// Reads the whole file from source into record. False with detail ("name:
// byte N: what", or "name: what") when the file is malformed, is no
// Standard MIDI File of tracks in ticks, or holds more than the record
// keeps. The first bytes may already have been read: they are taken first.
bool readMidiRecord(ByteSource& source, std::string_view alreadyRead, MidiKeep keep, MidiRecord& record,
                    std::string& detail);

// The file named name, opened through files: as readMidiRecord, with a
// file that does not begin with MThd refused as no MIDI file.
bool readMidiFileRecord(const std::string& name, const FileAccess& files, MidiKeep keep, MidiRecord& record,
                        std::string& detail);

} // namespace tokka
