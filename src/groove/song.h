// A whole song humanised where it stands: every drum-channel note moved by
// its group's offset and jitter on the step it belongs to, in milliseconds
// through the tempo in force there, its velocity varied about its own.
#pragma once

#include <cstdint>
#include <string>

#include "model/midi_record.h"
#include "model/settings.h"
#include "model/song.h"

namespace tokka {

struct SongFeel {
    GrooveParams params;
    FeelOptions feel;
    Grid grid = Grid::Straight;
    bool quantise = false; // each note first onto its nearest step
    bool separate = false; // no blending, as in a 4-mic set
    std::uint32_t seed = 0;
    const Groove* groove = nullptr; // --groove: played in place of the preset and the feel options
};

// Plans the moves of the record's drum notes (a record read with every
// event). False with detail when the drum channel holds no note, or the
// song has more than kMostSongSteps steps.
bool planSong(const MidiRecord& record, const SongFeel& feel, SongPlan& plan, std::string& detail);

} // namespace tokka
