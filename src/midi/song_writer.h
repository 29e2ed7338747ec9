// A humanised song written out: every track as the file had it, its
// drum-channel notes where the plan moves them; or one part of a 4-mic set,
// the tempo map and meters beside the part's drum notes.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/buffer.h"
#include "model/midi_record.h"
#include "model/song.h"

namespace tokka {

// The longest delta a file can hold: four bytes of seven bits.
constexpr std::uint64_t kMostSongDelta = 0x0FFFFFFF;

// The whole song: the format, the division and every track, each event
// that does not move at its tick and in its order, the drum notes at their
// new ticks. Running status is not used. A track ends where it ended, or
// later where a moved note now ends after it. False where two events of a
// track would lie more than kMostSongDelta ticks apart.
bool writeSong(const MidiRecord& record, const SongPlan& plan, ByteBuffer& out);

// The parts of a 4-mic set, as the dialogue's 4-mic mode splits the voices.
enum class SongPart : std::uint8_t {
    Kick,  // the keys read as the kick voice: 35, 36
    Snare, // those read as the snare voice: 38, 39, 40
    Rest,  // every other drum key
};

bool inPart(SongPart part, std::uint8_t key);

// A format-1 file of two tracks: the tempo and meter events of every track,
// then the part's drum notes at their new ticks. False as writeSong.
bool writeSongPart(const MidiRecord& record, const SongPlan& plan, SongPart part, ByteBuffer& out);

} // namespace tokka
