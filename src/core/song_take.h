// A song humanised from bytes to bytes: what the console and the page share.
// No file, console or clock: the fronts give the names, the seed and the
// feel, and put the files where they go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "groove/song.h"
#include "midi/song_writer.h"
#include "model/midi_record.h"
#include "model/moves.h"
#include "model/settings.h"
#include "model/song_plan.h"

namespace tokka {

// The song's bytes read into record, every event kept. False with the
// refusal ("NAME: what") where the bytes are empty, no MIDI file, or one
// the reader refuses.
bool readSongBytes(std::string_view bytes, const std::string& fileName, int drumChannel, MidiRecord& record,
                   std::string& refusal);

struct SongRequest {
    SongFeel feel;
    OutputMode mode = OutputMode::OneFile;
    std::vector<std::string> outputNames; // as the summary names them: one, or the kick's, snare's and rest's
};

struct SongTake {
    SongPlan plan;
    std::vector<ByteBuffer> files; // in the order of outputNames
    std::string warnings;          // lines said even by a quiet run
    std::string summary;           // what was humanised, the lines before the feel's
    MoveSize moves;                // for the feel line
};

// Plans and writes the song. False with the refusal, without "tokka: ",
// where the record has no drum notes, or the plan or the files cannot be
// made; nothing is written then.
bool humaniseSongTake(const MidiRecord& record, const SongRequest& request, SongTake& take, std::string& refusal);

} // namespace tokka
