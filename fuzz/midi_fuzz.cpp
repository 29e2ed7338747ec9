// Fuzz target: the MIDI reader on any bytes, whole and in pieces of any
// size, then its record on both grids as a pattern and as a take to learn
// from, as the commands use it. The first byte picks the pieces' size and
// the drum channel; the rest is the file.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/take_feel.h"
#include "groove/song.h"
#include "input/midi_pattern.h"
#include "input/midi_read.h"
#include "invariant.h"
#include "midi/song_writer.h"
#include "support.h"

// Reads one input three ways and requires the same verdict and refusal each time, then passes the
// accepted records down the paths a user's file would take. The drum-only record goes to the
// pattern and the take, the full one to the song planner and writer. What the writer produces is
// fed back to the reader, so the two check each other. A refusal by a later stage is allowed; a
// broken promise about an accepted result traps.
const char* const kInvariantSubject = "MIDI reader";

namespace {

struct Reading {
    bool ok = false;
    std::string detail;
    tokka::MidiRecord record;
};

// Each call starts from a fresh record, so nothing carries over between readings. The name and
// channel are set before the read, since refusals must begin with that name.
Reading readOn(const std::string& file, std::size_t pieceSize, int channel, tokka::MidiKeep keep)
{
    Reading r;
    r.record.fileName = "f.mid";
    r.record.drumChannel = channel;
    tokka::ByteSource source = tokka::test::memorySource(file, pieceSize);
    r.ok = tokka::readMidiRecord(source, "", keep, r.record, r.detail);
    return r;
}

void checkRecord(const tokka::MidiRecord& m)
{
    require(m.division > 0 && m.division < 0x8000, "a division of ticks");
    for (std::size_t i = 1; i < m.tempos.size(); ++i) {
        require(m.tempos[i - 1].tick <= m.tempos[i].tick, "the tempo map in time order");
    }
    for (const tokka::MeterPoint& meter : m.meters) {
        require(meter.beats > 0 && meter.unitPower <= 6, "only meters a bar can be made of");
    }
    for (const tokka::MidiTrack& t : m.tracks) {
        require(t.start <= m.bytes.size(), "a track lies in the file");
    }
    std::size_t note = 0;
    for (const tokka::MidiTrack& t : m.tracks) {
        for (std::uint32_t k = 0; k < t.notes; ++k, ++note) {
            require(note < m.notes.size(), "a track's notes are the record's");
            const tokka::DrumNote& n = m.notes[note];
            require(n.on >= t.first && n.on < t.first + t.events, "a note is an event of its track");
            require(n.off == tokka::kNoOff || (n.off > n.on && n.off < t.first + t.events), "a note ends after it");
        }
    }
    require(note == m.notes.size() || m.tracks.empty(), "every note is a track's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t pieceSize = 1 + data[0] % 16;
    const int channel = data[0] >= 0xF0 ? 1 : 10;
    // The file starts as a MIDI file would, so that the reader gets past its header.
    std::string file = "MThd";
    file.append(reinterpret_cast<const char*>(data + 1), size - 1);
    const Reading whole = readOn(file, file.size(), channel, tokka::MidiKeep::Song);
    const Reading pieces = readOn(file, pieceSize, channel, tokka::MidiKeep::Song);
    const Reading drums = readOn(file, pieceSize, channel, tokka::MidiKeep::DrumHits);
    require(whole.ok == pieces.ok && whole.ok == drums.ok, "pieces of any size read as the whole file");
    require(whole.detail == pieces.detail && whole.detail == drums.detail, "the same refusal whatever the pieces");
    if (!whole.ok) {
        require(whole.detail.rfind("f.mid: ", 0) == 0, "a refusal names the file");
        require(whole.detail.find('\n') == std::string::npos, "a refusal is one line");
        return 0;
    }
    checkRecord(whole.record);
    // Read whole, most events are taken straight from the piece; in small
    // pieces, byte by byte: the same record either way.
    require(whole.record.notes.size() == pieces.record.notes.size() &&
                whole.record.tracks.size() == pieces.record.tracks.size() &&
                whole.record.lastTick == pieces.record.lastTick && whole.record.bytes == pieces.record.bytes,
            "the same record whatever the pieces");
    for (std::size_t i = 0; i < whole.record.notes.size(); ++i) {
        const tokka::DrumNote& a = whole.record.notes[i];
        const tokka::DrumNote& b = pieces.record.notes[i];
        require(a.tick == b.tick && a.length == b.length && a.on == b.on && a.off == b.off && a.key == b.key &&
                    a.velocity == b.velocity && a.offStatus == b.offStatus && a.offVelocity == b.offVelocity,
                "the same notes whatever the pieces");
    }
    for (std::size_t t = 0; t < whole.record.tracks.size(); ++t) {
        const tokka::MidiTrack& a = whole.record.tracks[t];
        const tokka::MidiTrack& b = pieces.record.tracks[t];
        require(a.start == b.start && a.events == b.events && a.endTick == b.endTick && a.ended == b.ended &&
                    a.notes == b.notes && a.through == b.through,
                "the same tracks whatever the pieces");
    }
    // A song keeps its drum notes as notes, and of its hits only that it has them.
    require(whole.record.notes.size() == drums.record.drums.size() &&
                whole.record.drums.empty() == drums.record.drums.empty(),
            "every drum note whatever is kept");
    for (const tokka::Grid grid : {tokka::Grid::Straight, tokka::Grid::Shuffle}) {
        auto table = std::make_unique<tokka::PatternTable>();
        tokka::MidiPatternFacts facts;
        std::string detail;
        std::vector<std::string> notes;
        if (!tokka::midiPatternOn(drums.record, grid, *table, facts, detail, notes)) {
            require(detail.rfind("f.mid: ", 0) == 0, "a refusal names the file");
            continue;
        }
        require(facts.steps == table->stepCount && facts.steps > 0 && facts.steps <= tokka::kMaxSteps,
                "the facts count the table's steps");
        for (int i = 0; i < table->stepCount; ++i) {
            for (const std::uint8_t level : table->steps[static_cast<std::size_t>(i)]) {
                require(level <= tokka::kMaxLevel, "levels 0..9");
            }
        }
        const std::vector<std::int64_t> bars = tokka::barStartsOf(drums.record, grid, table->stepCount);
        require(!bars.empty() && bars.front() == 0 && bars.back() >= table->stepCount, "bars cover the pattern");
        for (const std::string& note : notes) {
            require(note.find('\n') == std::string::npos, "a note is one line");
        }
    }
    tokka::Performance performance;
    std::string detail;
    if (tokka::performanceOf(drums.record, performance, detail)) {
        require(performance.notes.size() <= tokka::kMostPlayedNotes, "a bounded take");
    }
    // Humanised as a song, and written: the file reads back with the same drum notes.
    tokka::SongFeel feel;
    feel.params = {4, 31, 26, 30, 24, 33, 19, 0, 0, 0};
    tokka::RunChoices choices;
    feel.feel = tokka::resolveFeel(choices, (data[0] & 1) != 0, tokka::OutputMode::OneFile, true);
    feel.grid = (data[0] & 2) != 0 ? tokka::Grid::Shuffle : tokka::Grid::Straight;
    feel.seed = data[0];
    tokka::SongPlan plan;
    // Songs of up to 65,536 steps: a longer one only costs the fuzzer time.
    const bool short_ = whole.record.lastTick * 6 / static_cast<std::uint64_t>(whole.record.division) < (1u << 16);
    if (short_ && tokka::planSong(whole.record, feel, plan, detail)) {
        // Only a song that spans more ticks than a delta can say may be refused.
        const bool far = whole.record.lastTick >= tokka::kMostSongDelta / 2;
        tokka::ByteBuffer song;
        const bool written = tokka::writeSong(whole.record, plan, song);
        require(written || far, "only a gap past any delta refuses a song");
        if (written) {
            const std::string bytes(reinterpret_cast<const char*>(tokka::dataOf(song)), song.size);
            Reading back = readOn(bytes, bytes.size(), channel, tokka::MidiKeep::Song);
            require(back.ok, "a humanised song reads back");
            require(back.record.tracks.size() == whole.record.tracks.size(), "every track kept");
            require(back.record.notes.size() == whole.record.notes.size(), "every drum note kept");
        }
        tokka::ByteBuffer part;
        const bool partWritten = tokka::writeSongPart(whole.record, plan, tokka::VoiceSet::Overhead, part);
        require(partWritten || far, "only a gap past any delta refuses a part");
        const std::string partBytes(reinterpret_cast<const char*>(tokka::dataOf(part)), part.size);
        require(!partWritten || readOn(partBytes, 7, channel, tokka::MidiKeep::DrumHits).ok, "a part reads back");
    }
    return 0;
}
