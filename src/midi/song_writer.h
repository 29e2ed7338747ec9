// A humanised song written out: every track as the file had it, its
// drum-channel notes where the plan moves them; or one part of a 4-mic set,
// the tempo map and meters beside the part's drum notes.
#pragma once

#include <cstdint>
#include <vector>

#include "model/midi_record.h"
#include "model/song.h"

namespace tokka {

// The whole song: the format, the division and every track, each event
// that does not move at its tick and in its order, the drum notes at their
// new ticks. Running status is not used. A track ends where it ended, or
// later where a moved note now ends after it.
std::vector<std::uint8_t> writeSong(const MidiRecord& record, const SongPlan& plan);

// The parts of a 4-mic set, as the dialogue's 4-mic mode splits the voices.
enum class SongPart : std::uint8_t {
    Kick,  // the keys read as the kick voice: 35, 36
    Snare, // those read as the snare voice: 38, 39, 40
    Rest,  // every other drum key
};

bool inPart(SongPart part, std::uint8_t key);

// A format-1 file of two tracks: the tempo and meter events of every track,
// then the part's drum notes at their new ticks.
std::vector<std::uint8_t> writeSongPart(const MidiRecord& record, const SongPlan& plan, SongPart part);

} // namespace tokka
