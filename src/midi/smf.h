// The Standard MIDI File frame around the drum events: header chunk,
// conductor track, the drum track's preamble, length patch and trailer.
#pragma once

#include <array>
#include <cstdint>

#include "midi/buffer.h"
#include "model/settings.h"

namespace tokka {

constexpr int kTicksPerQuarter = kTicksPerQuarterNote;
// The track ends this long after its last step: the release of the last notes.
constexpr int kTrailerTicks = 120;
constexpr std::uint8_t kNoteOnChannel10 = 0x99; // the status of every drum event, note-offs included
constexpr std::size_t kStreamStart = 122;       // first byte of the drum event stream
constexpr std::size_t kTrackLengthAt = 49;      // the drum track's length field
constexpr std::size_t kTrailerSize = 7;

// Microseconds per quarter note, 24-bit big-endian, fraction dropped. tempo 40..255.
std::array<std::uint8_t, 3> tempoBytes(int tempo);

// Writes offsets 0..56. The write position ends at 57.
void writeFileHead(ByteBuffer& buf, int tempo);

// Writes the 64 zero name bytes and the delta before the first event; ends at 122.
void writeDrumPreamble(ByteBuffer& buf);

// Appends the trailer at the end and patches the drum track's length at
// offset 49: every byte after the length field. The trailer's delta pays
// what the stream still owes of its debt.
void closeDrumTrack(ByteBuffer& buf, std::int32_t debt = 0);

} // namespace tokka
