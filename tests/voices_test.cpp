// The voice and group table, and the voices each pass keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "model/drum_keys.h"
#include "model/passes.h"
#include "model/voices.h"
#include "support.h"

namespace tokka {
namespace {

// Columns count from 1 while voice indexes and both expected tables count from 0, so each lookup
// uses column - 1. Column 3, for example, must give index 2, note 46 and the cymbal group. Both
// tables are in column order and need an entry for every column up to kVoiceCount.
TEST(VoiceTable, ColumnsNotesAndGroups)
{
    const std::uint8_t notes[] = {36, 38, 46, 42, 44, 49, 51, 41, 45, 48, 37, 56};
    const std::size_t groups[] = {kKickGroup,   kSnareGroup, kCymbalGroup, kCymbalGroup, kKickGroup,  kKickGroup,
                                  kCymbalGroup, kSnareGroup, kSnareGroup,  kSnareGroup,  kSnareGroup, kSnareGroup};
    for (int column = 1; column <= kVoiceCount; ++column) {
        SCOPED_TRACE("column " + std::to_string(column));
        const Voice v = voiceOfColumn(column);
        EXPECT_EQ(voiceIndex(v), static_cast<std::size_t>(column - 1));
        EXPECT_EQ(noteOf(v), notes[column - 1]);
        EXPECT_EQ(groupOf(v), groups[column - 1]);
    }
    EXPECT_EQ(kGroups[kKickGroup].anchorNote, 36);
    EXPECT_EQ(kGroups[kSnareGroup].anchorNote, 38);
    EXPECT_EQ(kGroups[kCymbalGroup].anchorNote, 46);
}

// The name is a path below the source directory, with forward slashes, such as
// tools/groove-picture.
std::string sourceText(const std::string& name)
{
    return test::readFile(std::string(TOKKA_SOURCE_DIR) + "/" + name).value_or("");
}

// The scripts beside the program keep copies of its tables: they must agree.
TEST(VoiceTable, TheScriptsCopiesAreTheProgramsTable)
{
    const char* groupNames[] = {"kick", "snare", "cymbal"};
    const std::string picture = sourceText("tools/groove-picture");
    // Matches tuples shaped like (36, "some name", "kick"), capturing the note and the group name.
    // The raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain raw literal.
    const std::regex voice(R"re(\((\d+), "[^"]+", "(\w+)"\))re");
    std::size_t column = 0;
    for (auto it = std::sregex_iterator(picture.begin(), picture.end(), voice); it != std::sregex_iterator(); ++it) {
        // Stops the test before an extra row could index past the end of kVoiceNotes. Too few rows
        // are caught by the count check after the loop.
        ASSERT_LT(column, kVoiceCount);
        EXPECT_EQ(std::stoi((*it)[1]), kVoiceNotes[column]) << "groove-picture, column " << column + 1;
        EXPECT_EQ((*it)[2], groupNames[groupOf(voiceOfColumn(static_cast<int>(column) + 1))]) << column + 1;
        ++column;
    }
    EXPECT_EQ(column, kVoiceCount);

    const std::string check = sourceText("tests/midi_import_check.py");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(check, m, std::regex(R"(NOTE_OF_COLUMN = \[([^\]]*)\])")));
    // Copied out because the next search overwrites m, and because the iterators below need a
    // string that outlives them.
    const std::string notes = m[1];
    // Takes any run of digits between the brackets as a note, so a number in a remark inside that
    // list would count as well.
    const std::regex number(R"(\d+)");
    column = 0;
    for (auto it = std::sregex_iterator(notes.begin(), notes.end(), number); it != std::sregex_iterator(); ++it) {
        ASSERT_LT(column, kVoiceCount);
        EXPECT_EQ(std::stoi(it->str()), kVoiceNotes[column++]) << "NOTE_OF_COLUMN";
    }
    EXPECT_EQ(column, kVoiceCount);
    ASSERT_TRUE(std::regex_search(check, m, std::regex(R"(COLUMN_OF = \{([^}]*)\})")));
    const std::string columns = m[1];
    const std::regex pair(R"((\d+): (\d+))");
    int keys = 0;
    for (auto it = std::sregex_iterator(columns.begin(), columns.end(), pair); it != std::sregex_iterator(); ++it) {
        const DrumKey& key = kDrumKeys[static_cast<std::size_t>(std::stoi((*it)[1]))];
        // The script's columns count from 0 here, like voiceIndex. hasVoice is tested first so
        // that a key without a voice fails whatever its voice field holds.
        EXPECT_TRUE(key.hasVoice && voiceIndex(key.voice) == static_cast<std::size_t>(std::stoi((*it)[2])))
            << "COLUMN_OF, key " << (*it)[1];
        ++keys;
    }
    // The loop shows only that the script's pairs are in the program's table; comparing the totals
    // also catches a key the script leaves out.
    EXPECT_EQ(keys, std::count_if(kDrumKeys.begin(), kDrumKeys.end(), [](const DrumKey& k) { return k.hasVoice; }));
}

// The pass of a run by the dialogue's 4-mic answer and the pass's place.
VoiceSet passVoices(int fourMicAnswer, std::size_t pass)
{
    return passesOf(outputModeOf(fourMicAnswer)).first[pass].voices;
}

// Only the first count entries are read, and their order is kept, so comparing the result checks
// order as well as content.
std::vector<int> notesOf(const std::array<Voice, kMaxMembers>& members, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(noteOf(members[static_cast<std::size_t>(i)]));
    }
    return v;
}

// Each mask in bits covers one group's kept voices, so a group plays when at least one of them is
// also set in sounding.
GroupsPlaying playingOf(const KeptVoices& kept, std::uint16_t sounding)
{
    return {(sounding & kept.bits[0]) != 0, (sounding & kept.bits[1]) != 0, (sounding & kept.bits[2]) != 0};
}

TEST(KeptVoices, EachPassKeepsItsVoicesInTheStreamsOrders)
{
    const struct {
        const char* name;
        int fourMic;
        std::size_t pass;
        // The note-offs are not the three member lists joined: they run kick, cymbal, snare group,
        // and the cymbals go 46, 42, 51 there but 46, 51, 42 as members.
        std::vector<int> kick, snare, cymbal, noteOffs; // notes, in order
        GroupsPlaying playsWithEveryVoice;
    } cases[] = {
        {"kick pass", 1, 0, {36}, {}, {}, {36}, {true, false, false}},
        {"snare pass", 1, 1, {}, {38}, {}, {38}, {false, true, false}},
        {"overhead pass",
         1,
         2,
         {44, 49},
         {41, 45, 48, 37, 56},
         {46, 51, 42},
         {44, 49, 46, 42, 51, 41, 45, 48, 37, 56},
         {true, true, true}},
        {"single file",
         0,
         0,
         {36, 44, 49},
         {38, 41, 45, 48, 37, 56},
         {46, 51, 42},
         {36, 44, 49, 46, 42, 51, 38, 41, 45, 48, 37, 56},
         {true, true, true}},
        {"fourMic 2 is single file",
         2,
         0,
         {36, 44, 49},
         {38, 41, 45, 48, 37, 56},
         {46, 51, 42},
         {36, 44, 49, 46, 42, 51, 38, 41, 45, 48, 37, 56},
         {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KeptVoices kept = keptVoices(passVoices(c.fourMic, c.pass));
        EXPECT_EQ(notesOf(kept.members[kKickGroup], kept.memberCount[kKickGroup]), c.kick);
        EXPECT_EQ(notesOf(kept.members[kSnareGroup], kept.memberCount[kSnareGroup]), c.snare);
        EXPECT_EQ(notesOf(kept.members[kCymbalGroup], kept.memberCount[kCymbalGroup]), c.cymbal);
        std::vector<int> offs;
        for (int i = 0; i < kept.noteOffCount; ++i) {
            offs.push_back(noteOf(kept.noteOffs[static_cast<std::size_t>(i)]));
        }
        EXPECT_EQ(offs, c.noteOffs);
        Velocities everyVoice;
        // With a nonzero velocity on every voice, the flags depend only on what the pass keeps:
        // the kick pass gives true, false, false.
        everyVoice.fill(8);
        EXPECT_EQ(playingOf(kept, soundingBits(everyVoice)), c.playsWithEveryVoice);
    }
    EXPECT_EQ(passesOf(OutputMode::FourMic).count, 3u);
    EXPECT_EQ(passesOf(OutputMode::OneFile).count, 1u);
}

TEST(KeptVoices, AGroupPlaysWhenOneOfItsKeptVoicesSounds)
{
    const KeptVoices all = keptVoices(VoiceSet::Every);
    const KeptVoices overhead = keptVoices(VoiceSet::Overhead);
    // The braces start every velocity at zero, so only the voices set below can sound.
    Velocities crashOnly{};
    crashOnly[voiceIndex(Voice::Crash)] = 50;
    // The crash belongs to the kick group, so that group plays although the kick itself is silent.
    EXPECT_EQ(playingOf(all, soundingBits(crashOnly)), (GroupsPlaying{true, false, false}));
    Velocities kickAndSnare{};
    kickAndSnare[voiceIndex(Voice::Kick)] = 50;
    kickAndSnare[voiceIndex(Voice::Snare)] = 50;
    EXPECT_EQ(playingOf(all, soundingBits(kickAndSnare)), (GroupsPlaying{true, true, false}));
    // The overhead pass hears neither: its groups are silent there.
    EXPECT_EQ(playingOf(overhead, soundingBits(kickAndSnare)), (GroupsPlaying{false, false, false}));
    EXPECT_EQ(playingOf(all, soundingBits(Velocities{})), (GroupsPlaying{false, false, false}));
}

} // namespace
} // namespace tokka
