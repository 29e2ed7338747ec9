// Fuzz target: the MIDI pattern reader on any bytes, whole and in pieces of
// any size, on both grids, collecting the notes as played as --learn-preset
// does. The first byte picks the pieces' size and the
// drum channel; the rest is the file.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/midi_pattern.h"

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "MIDI pattern invariant broken: %s\n", what);
        __builtin_trap();
    }
}

struct Reading {
    bool ok = false;
    std::string detail;
    std::unique_ptr<tokka::PatternTable> table = std::make_unique<tokka::PatternTable>();
    std::vector<std::string> notes;
    std::vector<tokka::PlayedNote> played;
};

Reading readOn(std::string_view file, std::size_t pieceSize, int channel, tokka::Grid grid)
{
    tokka::MidiPatternReader reader;
    Reading r;
    tokka::startMidiPattern(reader, "f.mid", channel);
    reader.played = &r.played;
    bool more = true;
    for (std::size_t at = 0; more && at < file.size(); at += pieceSize) {
        more = tokka::feedMidiPattern(reader, file.substr(at, pieceSize));
    }
    tokka::MidiPatternFacts facts;
    r.ok = tokka::finishMidiPattern(reader) && tokka::midiPatternOn(reader, grid, *r.table, facts, r.detail, r.notes);
    if (!r.ok && r.detail.empty()) {
        r.detail = reader.detail;
    }
    if (r.ok) {
        require(facts.steps == r.table->stepCount && facts.steps > 0, "the facts count the table's steps");
        require(r.played.size() == static_cast<std::size_t>(facts.drumNotes), "every drum note as played");
    }
    return r;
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
    for (const tokka::Grid grid : {tokka::Grid::Straight, tokka::Grid::Shuffle}) {
        const Reading whole = readOn(file, file.size(), channel, grid);
        const Reading pieces = readOn(file, pieceSize, channel, grid);
        require(whole.ok == pieces.ok, "pieces of any size read as the whole file");
        require(whole.detail == pieces.detail, "the same refusal whatever the pieces");
        if (!whole.ok) {
            require(whole.detail.rfind("f.mid: ", 0) == 0, "a refusal names the file");
            require(whole.detail.find('\n') == std::string::npos, "a refusal is one line");
            continue;
        }
        require(whole.table->stepCount <= tokka::kMaxSteps, "within the table");
        for (int i = 0; i < whole.table->stepCount; ++i) {
            const auto row = static_cast<std::size_t>(i);
            require(whole.table->steps[row] == pieces.table->steps[row], "the same levels whatever the pieces");
            for (const std::uint8_t level : whole.table->steps[row]) {
                require(level <= tokka::kMaxLevel, "levels 0..9");
            }
        }
        for (const std::string& note : whole.notes) {
            require(note.find('\n') == std::string::npos, "a note is one line");
        }
    }
    return 0;
}
