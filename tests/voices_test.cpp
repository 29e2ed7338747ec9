// The voice and group table, and the voices each pass keeps.
#include <gtest/gtest.h>

#include <vector>

#include "groove/voices.h"
#include "input/pattern.h"

namespace tokka {
namespace {

TEST(VoiceTable, ColumnsNotesAndGroups)
{
    const std::uint8_t notes[] = {36, 38, 46, 42, 44, 49, 51, 41, 45, 48, 37, 56};
    for (int column = 1; column <= kVoiceCount; ++column) {
        const VoiceInfo& v = voiceInfo(voiceOfColumn(column));
        EXPECT_EQ(v.column, column);
        EXPECT_EQ(v.note, notes[column - 1]);
        // Each voice is a member of the group it names, exactly once.
        const GroupInfo& g = groupInfo(v.group);
        int found = 0;
        for (int m = 0; m < g.memberCount; ++m) {
            found += g.members[static_cast<std::size_t>(m)] == voiceOfColumn(column) ? 1 : 0;
        }
        EXPECT_EQ(found, 1) << "column " << column;
    }
    EXPECT_EQ(groupInfo(VoiceGroup::KickGroup).memberCount + groupInfo(VoiceGroup::SnareGroup).memberCount +
                  groupInfo(VoiceGroup::CymbalGroup).memberCount,
              kVoiceCount);
}

TEST(KeptVoices, EachPassKeepsItsVoicesInTheStreamsOrders)
{
    auto notes = [](const std::array<Voice, 6>& members, int count) {
        std::vector<int> v;
        for (int i = 0; i < count; ++i) {
            v.push_back(voiceInfo(members[static_cast<std::size_t>(i)]).note);
        }
        return v;
    };
    const struct {
        const char* name;
        int fourMic;
        int pass;
        std::vector<int> kick, snare, cymbal, noteOffs; // notes, in order
        GroupsPlaying playsWithEveryVoice;
    } cases[] = {
        {"kick pass", 1, kKickPass, {36}, {}, {}, {36}, {true, false, false}},
        {"snare pass", 1, kSnarePass, {}, {38}, {}, {38}, {false, true, false}},
        {"full pass", 1, kFullPass, {44, 49}, {41, 45, 48, 37, 56}, {46, 51, 42},
         {44, 49, 46, 42, 51, 41, 45, 48, 37, 56}, {true, true, true}},
        {"single file", 0, kFullPass, {36, 44, 49}, {38, 41, 45, 48, 37, 56}, {46, 51, 42},
         {36, 44, 49, 46, 42, 51, 38, 41, 45, 48, 37, 56}, {true, true, true}},
        {"fourMic 2 is single file", 2, kFullPass, {36, 44, 49}, {38, 41, 45, 48, 37, 56}, {46, 51, 42},
         {36, 44, 49, 46, 42, 51, 38, 41, 45, 48, 37, 56}, {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KeptVoices kept = keptVoices(passVoices(c.fourMic, c.pass));
        EXPECT_EQ(notes(kept.members[kKickGroup], kept.memberCount[kKickGroup]), c.kick);
        EXPECT_EQ(notes(kept.members[kSnareGroup], kept.memberCount[kSnareGroup]), c.snare);
        EXPECT_EQ(notes(kept.members[kCymbalGroup], kept.memberCount[kCymbalGroup]), c.cymbal);
        std::vector<int> offs;
        for (int i = 0; i < kept.noteOffCount; ++i) {
            offs.push_back(voiceInfo(kept.noteOffs[static_cast<std::size_t>(i)]).note);
        }
        EXPECT_EQ(offs, c.noteOffs);
        Velocities everyVoice;
        everyVoice.fill(8);
        EXPECT_EQ(playingOfBits(kept, soundingBits(everyVoice)), c.playsWithEveryVoice);
    }
}

TEST(KeptVoices, AGroupPlaysWhenOneOfItsKeptVoicesSounds)
{
    const KeptVoices all = keptVoices(passVoices(0, kFullPass));
    const KeptVoices overhead = keptVoices(passVoices(1, kFullPass));
    Velocities crashOnly{};
    crashOnly[static_cast<std::size_t>(voiceIndex(Voice::Crash))] = 50;
    EXPECT_EQ(playingOfBits(all, soundingBits(crashOnly)), (GroupsPlaying{true, false, false}));
    Velocities kickAndSnare{};
    kickAndSnare[static_cast<std::size_t>(voiceIndex(Voice::Kick))] = 50;
    kickAndSnare[static_cast<std::size_t>(voiceIndex(Voice::Snare))] = 50;
    EXPECT_EQ(playingOfBits(all, soundingBits(kickAndSnare)), (GroupsPlaying{true, true, false}));
    // The overhead pass hears neither: its groups are silent there.
    EXPECT_EQ(playingOfBits(overhead, soundingBits(kickAndSnare)), (GroupsPlaying{false, false, false}));
    EXPECT_EQ(playingOfBits(all, soundingBits(Velocities{})), (GroupsPlaying{false, false, false}));
}

} // namespace
} // namespace tokka
