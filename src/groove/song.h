// A whole song humanised where it stands: every drum-channel note moved by
// its group's offset and jitter on the step it belongs to, in milliseconds
// through the tempo in force there, its velocity varied about its own.
#pragma once

#include <cstdint>
#include <string>

#include "model/midi_record.h"
#include "model/settings.h"
#include "model/song_plan.h"

namespace tokka {

struct SongFeel {
    GrooveParams params; // the preset's, where no groove plays
    TakeFeel feel;       // as the console decided it: a 4-mic set's is separate, and its notes vary their own
    Grid grid = Grid::Straight;
    bool quantise = false; // each step's notes first onto the step, as one
    std::uint32_t seed = 0;
};

// Plans the moves of the record's drum notes (a record read with every
// event). False with detail when the drum channel holds no note, or the
// song has more than kMostSongSteps steps.
bool planSong(const MidiRecord& record, const SongFeel& feel, SongPlan& plan, std::string& detail);

} // namespace tokka
