// A humanised song written out: every track as the file had it, its
// drum-channel notes where the plan moves them; or one part of a 4-mic set,
// the tempo map and meters beside the part's drum notes.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/buffer.h"
#include "model/midi_record.h"
#include "model/song_plan.h"
#include "model/voices.h"

namespace tokka {

// The longest delta a file can hold: four bytes of seven bits.
constexpr std::uint64_t kMostSongDelta = 0x0FFFFFFF;

// The whole song: the format, the division and every track, each event
// that does not move at its tick and in its order, the drum notes at their
// new ticks. A track no note of which moves is copied as the file has it;
// the others are written anew, without running status. A track ends where it ended, or
// later where a moved note now ends after it. False where two events of a
// track would lie more than kMostSongDelta ticks apart.
bool writeSong(const MidiRecord& record, const SongPlan& plan, ByteBuffer& out);

// One file of a 4-mic set, the drum keys of voices as the dialogue's 4-mic
// mode splits them (keepsKey): a format-1 file of two tracks, the tempo and
// meter events of every track, then the part's drum notes at their new
// ticks. False as writeSong.
bool writeSongPart(const MidiRecord& record, const SongPlan& plan, VoiceSet voices, ByteBuffer& out);

// The parts of a set, each as writeSongPart writes it, the song's maps
// taken from its tracks once for all. False as writeSong.
bool writeSongParts(const MidiRecord& record, const SongPlan& plan, const std::vector<VoiceSet>& parts,
                    std::vector<ByteBuffer>& out);

} // namespace tokka
