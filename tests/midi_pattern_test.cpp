// A drum MIDI file read as a pattern: the grid, the levels, the voices by
// family, the events a writer may use, the length to the end of the bar, and
// every refusal with the byte it names; whatever the pieces it arrives in.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console/to_pattern.h"
#include "input/midi_pattern.h"
#include "input/midi_read.h"
#include "input/pattern_text.h"
#include "model/drum_keys.h"
#include "smf_builder.h"
#include "support.h"

namespace tokka {
namespace {

using test::Bytes;
using namespace test::smf;

struct Read {
    bool ok = false;
    std::string detail;
    std::unique_ptr<PatternTable> table = std::make_unique<PatternTable>();
    MidiPatternFacts facts;
    std::vector<std::string> notes;
    MidiRecord record;
};

// The file read in pieces of pieceSize bytes, on a grid.
Read readIn(const Bytes& file, std::size_t pieceSize, Grid grid = Grid::Straight, int channel = 10)
{
    MidiRecord record;
    record.fileName = "d.mid";
    record.drumChannel = channel;
    ByteSource source = test::memorySource(std::string(file.begin(), file.end()), pieceSize);
    Read r;
    r.ok = readMidiRecord(source, "", MidiKeep::DrumHits, record, r.detail) &&
           midiPatternOn(record, grid, *r.table, r.facts, r.detail, r.notes);
    r.record = std::move(record);
    return r;
}

// Every piece size gives the same reading: the first, and a check of the rest.
Read readWhole(const Bytes& file, Grid grid = Grid::Straight, int channel = 10)
{
    Read whole = readIn(file, file.size() + 1, grid, channel);
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{13}}) {
        const Read pieces = readIn(file, size, grid, channel);
        EXPECT_EQ(pieces.ok, whole.ok) << "pieces of " << size;
        EXPECT_EQ(pieces.detail, whole.detail) << "pieces of " << size;
        EXPECT_EQ(pieces.table->stepCount, whole.table->stepCount) << "pieces of " << size;
        for (int i = 0; whole.ok && i < whole.table->stepCount; ++i) {
            EXPECT_EQ(pieces.table->steps[static_cast<std::size_t>(i)],
                      whole.table->steps[static_cast<std::size_t>(i)]);
        }
    }
    return whole;
}

StepLevels levels(std::initializer_list<std::pair<Voice, int>> set)
{
    StepLevels l{};
    for (const auto& [voice, level] : set) {
        l[voiceIndex(voice)] = static_cast<std::uint8_t>(level);
    }
    return l;
}

TEST(MidiPattern, NotesOnTheGridAtAnyDivision)
{
    for (const int division : {96, 192, 480, 960, 100}) {
        SCOPED_TRACE("division " + std::to_string(division));
        const auto s = static_cast<std::uint32_t>(division / 4); // a sixteenth
        // Kick on step 0, hi-hat 20% late on step 2, snare 20% early on step 4,
        // a one-bar loop: 16 steps.
        Track t;
        t.at(0, hit(36, 120))
            .at(0, {0x89, 36, 0})
            .at(2 * s + s / 5, hit(42, 64))
            .at(2 * s - s / 5 - s / 5, hit(38, 92));
        t.end();
        Smf smf;
        smf.division = division;
        smf.tracks = {t.bytes};
        const Read r = readWhole(bytesOf(smf));
        ASSERT_TRUE(r.ok) << r.detail;
        ASSERT_EQ(r.table->stepCount, 16);
        EXPECT_EQ(r.table->steps[0], levels({{Voice::Kick, 9}}));
        EXPECT_EQ(r.table->steps[2], levels({{Voice::ClosedHiHat, 5}}));
        EXPECT_EQ(r.table->steps[4], levels({{Voice::Snare, 7}}));
        EXPECT_EQ(r.facts.drumNotes, 3);
        EXPECT_EQ(r.facts.movedNotes, 0) << "a fifth of a step is less than a quarter";
    }
}

TEST(MidiPattern, LevelsFromTheNearestCentreAndTheLouderOfTwo)
{
    const struct {
        int velocity;
        int level;
    } cases[] = {{1, 1}, {8, 1}, {14, 1}, {15, 2}, {22, 2}, {63, 5}, {64, 5}, {65, 5}, {71, 6}, {120, 9}, {127, 9}};
    for (const auto& c : cases) {
        Track t;
        t.at(0, hit(38, c.velocity)).end();
        Smf smf;
        smf.tracks = {t.bytes};
        const Read r = readWhole(bytesOf(smf));
        ASSERT_TRUE(r.ok) << r.detail;
        EXPECT_EQ(r.table->steps[0][voiceIndex(Voice::Snare)], c.level) << "velocity " << c.velocity;
    }
    Track t;
    t.at(0, hit(42, 30)).at(10, hit(42, 100)).at(10, hit(42, 50)).end();
    Smf smf;
    smf.tracks = {t.bytes};
    EXPECT_EQ(readWhole(bytesOf(smf)).table->steps[0][voiceIndex(Voice::ClosedHiHat)], 8);
}

TEST(MidiPattern, VoicesByFamilyAndTheNotesLeftOut)
{
    const struct {
        int note;
        Voice voice;
    } mapped[] = {{35, Voice::Kick},       {36, Voice::Kick},       {38, Voice::Snare},       {40, Voice::Snare},
                  {39, Voice::Snare},      {37, Voice::SideStick},  {42, Voice::ClosedHiHat}, {44, Voice::PedalHiHat},
                  {46, Voice::OpenHiHat},  {49, Voice::Crash},      {57, Voice::Crash},       {55, Voice::Crash},
                  {52, Voice::Crash},      {51, Voice::Ride},       {59, Voice::Ride},        {53, Voice::Ride},
                  {41, Voice::FloorTom},   {43, Voice::FloorTom},   {45, Voice::LowTom},      {47, Voice::LowTom},
                  {48, Voice::HighMidTom}, {50, Voice::HighMidTom}, {56, Voice::Cowbell}};
    for (const auto& m : mapped) {
        ASSERT_TRUE(kDrumKeys[static_cast<std::size_t>(m.note)].hasVoice) << m.note;
        EXPECT_EQ(kDrumKeys[static_cast<std::size_t>(m.note)].voice, m.voice) << m.note;
    }
    Track t;
    for (int i = 0; i < 12; ++i) {
        t.at(i == 0 ? 0 : 120, hit(54, 80));
    }
    t.at(0, hit(36, 80)).at(0, hit(81, 80)).end();
    Smf smf;
    smf.tracks = {t.bytes};
    const Read r = readWhole(bytesOf(smf));
    ASSERT_TRUE(r.ok) << r.detail;
    EXPECT_EQ(r.facts.drumNotes, 1);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[1], "d.mid: 13 notes left out, no voice stands for them: 12 of key 54 (tambourine), 1 of key 81 "
                          "(open triangle)");
}

TEST(MidiPattern, TheEventsAWriterMayUse)
{
    // Format 0, running status, note-offs as velocity 0 and as 0x80,
    // sysex of both kinds, meta events, a control change and a program
    // change, a chunk of another kind, and a conductor track first.
    Track conductor;
    conductor
        .at(0, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}) // 3/4
        .at(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})       // 120 BPM
        .end();
    Track drums;
    drums.at(0, {0xF0, 0x03, 0x43, 0x12, 0xF7})
        .at(0, {0xC9, 0x05})
        .at(0, {0xB9, 0x07, 0x64})
        .at(0, hit(36, 100))
        .at(0, {42, 60})  // running status: a hi-hat on the same step
        .at(120, {36, 0}) // and a note-off
        .at(0, {0xF7, 0x02, 0x01, 0x02})
        .at(0, {0xFF, 0x01, 0x03, 'a', 'b', 'c'})
        .at(0, {0x80, 42, 0x40})
        .at(120, hit(38, 90))
        .end();
    Smf smf;
    smf.tracks = {conductor.bytes, drums.bytes};
    smf.extraChunk = {'X', 'Y', 'Z', 'W', 0, 0, 0, 3, 1, 2, 3};
    const Read r = readWhole(bytesOf(smf));
    ASSERT_TRUE(r.ok) << r.detail;
    // 3/4: a bar of 12 sixteenths holds everything.
    EXPECT_EQ(r.table->stepCount, 12);
    EXPECT_EQ(r.table->steps[0], levels({{Voice::Kick, 8}, {Voice::ClosedHiHat, 5}}));
    EXPECT_EQ(r.table->steps[2], levels({{Voice::Snare, 7}}));
    EXPECT_EQ(r.facts.tempo, 120);
    EXPECT_EQ(r.facts.beatsPerBar, 3);
    EXPECT_EQ(r.notes[0], "d.mid: read as a pattern: 12 steps, 1 bar of 3/4, 3 drum notes, 0 moved to the grid by "
                          "more than a quarter of a step, 120 BPM in the file");
    smf.format = 0;
    smf.tracks = {drums.bytes};
    EXPECT_TRUE(readWhole(bytesOf(smf)).ok);
}

TEST(MidiPattern, ATrackThatEndsWithoutItsEndOfTrackLeavesTheNextWhole)
{
    // Each first track's length ends right after an event, with no
    // end-of-track: the next chunk's header is read from its own bytes.
    const Bytes lastEvents[] = {
        hit(36, 100),                                               // a note's two data bytes
        {0xFF, 0x01, 0x08, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, // a text meta event of eight bytes
        {0xFF, 0x01, 0x0C, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'},
    };
    for (const Bytes& last : lastEvents) {
        Track first;
        first.at(0, hit(42, 64)).at(0, last);
        Track second;
        second.at(120, hit(38, 90)).end();
        Smf smf;
        smf.tracks = {first.bytes, second.bytes};
        const Read r = readWhole(bytesOf(smf));
        ASSERT_TRUE(r.ok) << r.detail;
        EXPECT_EQ(r.table->steps[1], levels({{Voice::Snare, 7}}));
    }
}

TEST(MidiPattern, TheShuffleGridAndTheLengthToTheEndOfTheBar)
{
    // Notes on the thirds of eighths: 80 ticks at 480.
    Track t;
    t.at(0, hit(36, 120)).at(160, hit(42, 64)).at(80 + 20 * 80, hit(38, 92)).end();
    Smf smf;
    smf.tracks = {t.bytes};
    const Read shuffle = readWhole(bytesOf(smf), Grid::Shuffle);
    ASSERT_TRUE(shuffle.ok) << shuffle.detail;
    EXPECT_EQ(shuffle.table->stepCount, 24) << "the second bar of 24 shuffle steps holds step 23";
    EXPECT_EQ(shuffle.table->steps[2], levels({{Voice::ClosedHiHat, 5}}));
    EXPECT_EQ(shuffle.table->steps[23], levels({{Voice::Snare, 7}}));
    EXPECT_EQ(shuffle.facts.movedNotes, 0);
    // On sixteenths the same notes move: 160 ticks is 1.33 steps.
    const Read straight = readWhole(bytesOf(smf), Grid::Straight);
    ASSERT_TRUE(straight.ok);
    EXPECT_EQ(straight.table->stepCount, 16);
    EXPECT_EQ(straight.facts.movedNotes, 2);
}

TEST(MidiPattern, DrumsOnAnotherChannel)
{
    Track t;
    t.at(0, hit(36, 100, 0)).at(0, hit(60, 100, 2)).end();
    Smf smf;
    smf.tracks = {t.bytes};
    const Read channel10 = readWhole(bytesOf(smf));
    EXPECT_FALSE(channel10.ok);
    EXPECT_EQ(channel10.detail,
              "d.mid: no drum notes on channel 10; it has notes on channels 1, 3 (--drum-channel N reads another)");
    const Read channel1 = readWhole(bytesOf(smf), Grid::Straight, 1);
    ASSERT_TRUE(channel1.ok) << channel1.detail;
    EXPECT_EQ(channel1.table->steps[0], levels({{Voice::Kick, 8}}));
}

// A channel whose notes are all of keys no voice stands for says so, not
// that it has no notes.
TEST(MidiPattern, AChannelOfVoicelessKeysIsNamedAsSuch)
{
    Track t;
    t.at(0, hit(54, 100)).at(120, hit(82, 90)).at(0, hit(54, 90)).end();
    Smf smf;
    smf.tracks = {t.bytes};
    const Read r = readWhole(bytesOf(smf));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.detail, "d.mid: the notes on channel 10 are all of keys no voice stands for: 2 of key 54 (tambourine), "
                        "1 of key 82 (shaker)");
}

// The tempo is the one in force at the first drum note, the last of those
// at its tick (a tempo of 0 microseconds is none); changes of tempo and meter are said, and the bars follow
// the meters; notes of one voice in one step are counted as merged.
TEST(MidiPattern, TheTempoAtTheFirstNoteAndBarsThatFollowTheMeters)
{
    auto tempo = [](std::uint32_t micros) {
        return Bytes{0xFF,
                     0x51,
                     0x03,
                     static_cast<std::uint8_t>(micros >> 16),
                     static_cast<std::uint8_t>(micros >> 8),
                     static_cast<std::uint8_t>(micros)};
    };
    Track conductor;
    conductor
        .at(0, tempo(600000))                                    // 100 BPM, and at once
        .at(0, tempo(500000))                                    // 120 BPM: in force at the first note
        .at(0, tempo(0))                                         // no tempo at all, passed over
        .at(0, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08})       // 3/4 for one bar
        .at(3 * 480, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}) // then 4/4
        .at(480, tempo(400000))                                  // 150 BPM later
        .end();
    Track drums;
    drums.at(0, hit(36, 100)).at(10, hit(36, 60)).at(3 * 480 + 4 * 480 - 10, hit(38, 90)).end();
    Smf smf;
    smf.tracks = {conductor.bytes, drums.bytes};
    const Read r = readWhole(bytesOf(smf));
    ASSERT_TRUE(r.ok) << r.detail;
    // A bar of 12 sixteenths, then one of 16 that holds the snare at step 28.
    EXPECT_EQ(r.table->stepCount, 12 + 16 + 16);
    EXPECT_EQ(r.facts.bars, 3);
    EXPECT_EQ(r.facts.tempo, 120);
    EXPECT_EQ(r.facts.mergedNotes, 1);
    EXPECT_EQ(r.table->steps[0], levels({{Voice::Kick, 8}}));
    EXPECT_EQ(barStartsOf(r.record, Grid::Straight, r.table->stepCount), (std::vector<std::int64_t>{0, 12, 28, 44}));
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[1], "d.mid: the tempo changes 2 times and the pattern plays at one; the meter changes 1 time and "
                          "the bars follow it");
    EXPECT_EQ(r.notes[2], "d.mid: 1 note merged with another of its voice in the same step, the louder kept");
    const std::string text = patternText(*r.table, barStartsOf(r.record, Grid::Straight, r.table->stepCount));
    EXPECT_NE(text.find("\nA bar 2\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), 'A'), 3);
}

TEST(MidiPattern, RefusalsNameTheFileAndTheByte)
{
    Track good;
    good.at(0, hit(36, 100)).end();
    Track longTake;
    longTake.at(0, hit(36, 100)).at(4096 * 120, hit(36, 100)).end();
    Track fiveByteDelta;
    fiveByteDelta.bytes = {0x81, 0x82, 0x83, 0x84, 0x05, 0x99, 36, 100};
    Track noStatus;
    noStatus.bytes = {0x00, 36, 100};
    Track cut;
    cut.bytes = {0x00, 0x99, 36};
    Smf smf;
    smf.tracks = {good.bytes};
    Bytes smpte = bytesOf(smf);
    smpte[12] = 0xE7;
    smpte[13] = 0x28;
    Smf format2 = smf;
    format2.format = 2;
    const Bytes whole = bytesOf(smf);
    Bytes pastTheEnd = whole;
    pastTheEnd[21] = 0x40; // the track says 64 bytes
    const struct {
        const char* name;
        Bytes file;
        const char* detail;
    } cases[] = {
        {"more than 4096 steps", bytesOf(Smf{1, 480, {longTake.bytes}, {}}),
         "d.mid: more than 4096 steps (4112 to the end of its last bar)"},
        {"SMPTE division", smpte,
         "d.mid: its time is in SMPTE frames, not ticks per quarter note: it has no beat to put steps on"},
        {"format 2", bytesOf(format2), "d.mid: a format 2 file (separate patterns) is not read as one pattern"},
        {"a truncated chunk header", Bytes(whole.begin(), whole.begin() + 18),
         "d.mid: byte 14: the file ends inside a chunk's header"},
        {"a chunk length past the end", pastTheEnd,
         "d.mid: byte 14: the chunk's length says 64 bytes, and the file ends 56 bytes short of it"},
        {"a five-byte number", bytesOf(Smf{1, 480, {fiveByteDelta.bytes}, {}}),
         "d.mid: byte 22: a variable-length number of more than 4 bytes"},
        {"running status with no status", bytesOf(Smf{1, 480, {noStatus.bytes}, {}}),
         "d.mid: byte 23: running status with no status before it"},
        {"an event cut by its track's end", bytesOf(Smf{1, 480, {cut.bytes}, {}}),
         "d.mid: byte 22: an event runs past the end of its track"},
        {"fewer tracks than the header says", bytesOf(smf, 2),
         "d.mid: its header promises 2 tracks, and the file ends after 1"},
        {"no notes at all", bytesOf(Smf{1, 480, {Track{}.end().bytes}, {}}),
         "d.mid: no drum notes on channel 10; the file has no notes at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = readWhole(c.file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.detail, c.detail);
    }
}

TEST(MidiPattern, PrintedAsAPatternThatReadsBackTheSame)
{
    Track t;
    t.at(0, hit(36, 120)).at(120, hit(42, 64)).at(17 * 120, hit(56, 22)).end();
    Smf smf;
    smf.tracks = {t.bytes};
    const Read r = readWhole(bytesOf(smf));
    ASSERT_TRUE(r.ok) << r.detail;
    const std::string text = patternText(*r.table, barStartsOf(r.record, Grid::Straight, r.table->stepCount));
    EXPECT_EQ(text.substr(0, 7), "A bar 1");
    EXPECT_NE(text.find("\nA bar 2\n"), std::string::npos);
    auto back = std::make_unique<PatternTable>();
    std::string detail;
    ASSERT_TRUE(test::readPattern(text, "p.txt", *back, detail)) << detail;
    ASSERT_EQ(back->stepCount, 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(back->steps[static_cast<std::size_t>(i)], r.table->steps[static_cast<std::size_t>(i)]) << i;
    }
}

} // namespace
} // namespace tokka
