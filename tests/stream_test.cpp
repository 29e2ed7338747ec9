// The drum event stream through the pass's real step walk: group blocks,
// gate tick, note-offs, kept voices, and the rest folding that makes every
// step last stepTicks.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "groove/timing.h"
#include "input/pattern.h"
#include "midi/smf.h"
#include "midi/stream.h"
#include "support.h"

namespace tokka {
namespace {

using test::Bytes;
using test::hexBytes;

struct StepSpec {
    StepLevels levels;
    GroupOffsets offsets;                          // as the timing computation leaves them, before blending
    std::array<std::int32_t, kVoiceCount> draws{}; // velocity draws
};

struct StreamRun {
    Bytes stream; // the bytes after the preamble's last delta
    DrumStreamState state;
    int mistakes = 0;
};

StepPlan planned(const StepSpec& s)
{
    StepPlan step{};
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        step.velocity[v] = s.levels[v] == 0 ? 0 : static_cast<std::uint8_t>(velocityByte(s.levels[v], s.draws[v]));
    }
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        step.offset[g] = static_cast<std::uint8_t>(s.offsets[g]);
    }
    step.sounding = soundingBits(step.velocity);
    return step;
}

StreamRun runSteps(const std::vector<StepSpec>& specs, int stepTicks, VoiceSet voices = VoiceSet::Every)
{
    std::vector<StepPlan> steps;
    for (const StepSpec& s : specs) {
        steps.push_back(planned(s));
    }
    ByteBuffer buf;
    StreamRun run;
    run.mistakes = writeSteps(buf, run.state, voices, steps.data(), static_cast<int>(steps.size()), stepTicks);
    EXPECT_EQ(buf.pos, buf.size) << "write position left inside the data";
    run.stream = contents(buf);
    EXPECT_EQ(static_cast<std::int32_t>(run.stream.size()), 4 * run.state.eventCount + run.state.extraBytes)
        << "stream size must equal 4 x eventCount + extraBytes";
    return run;
}

StepLevels voices(std::initializer_list<std::pair<Voice, std::uint8_t>> set)
{
    StepLevels l{};
    for (const auto& [voice, level] : set) {
        l[static_cast<std::size_t>(voiceIndex(voice))] = level;
    }
    return l;
}

const StepLevels kSilent{};
const StepLevels kKick = voices({{Voice::Kick, 5}});
const StepLevels kKickSnare = voices({{Voice::Kick, 5}, {Voice::Snare, 7}});

StepSpec withDraws(StepSpec s, std::initializer_list<std::pair<Voice, std::int32_t>> draws)
{
    for (const auto& [voice, draw] : draws) {
        s.draws[static_cast<std::size_t>(voiceIndex(voice))] = draw;
    }
    return s;
}

TEST(DrumStream, StepsToBytes)
{
    std::vector<StepSpec> longRest = {{kKick, {0, 0, 0}}};
    longRest.resize(1 + 137, StepSpec{kSilent, {}});
    const struct {
        const char* name;
        std::vector<StepSpec> steps;
        int stepTicks;
        const char* bytes;
        std::int32_t extraBytes;
    } cases[] = {
        // Kick 5 and snare 24 blend to 4 and 19: leads 4 and 19, velocities 64 and 92, then a rest of 216.
        {"kick and snare, then an empty step", {{kKickSnare, {5, 24, 0}}, {kSilent, {5, 24, 0}}}, kStepTicks,
         "99 24 00 04 99 24 40 00 99 26 00 13 99 26 5C 01 99 24 00 00 99 26 00 81 58", 1},
        {"velocity draws reach the note-ons",
         {withDraws({voices({{Voice::Kick, 1}, {Voice::Crash, 9}}), {0, 0, 0}}, {{Voice::Kick, -7}, {Voice::Crash, 7}})},
         kStepTicks, "99 24 01 00 99 31 7F 01 99 24 00 00 99 31 00 77", 0},
        // The snare block at offset 0 comes first without a lead; the cymbal
        // block follows with its lead of 7, and its hi-hat takes the gate.
        {"leads only for non-zero offsets, the gate on the last note-on",
         {{voices({{Voice::Snare, 2}, {Voice::OpenHiHat, 3}}), {0, 0, 7}}}, kStepTicks,
         "99 26 16 00 99 2E 00 07 99 2E 24 01 99 2E 00 00 99 26 00 70", 0},
        {"the cymbal block's order is not the note-off order",
         {{voices({{Voice::OpenHiHat, 1}, {Voice::ClosedHiHat, 1}, {Voice::Ride, 1}}), {0, 0, 0}}}, kStepTicks,
         "99 2E 08 00 99 33 08 00 99 2A 08 01 99 2E 00 00 99 2A 00 00 99 33 00 77", 0},
        {"one empty step", {{kSilent, {}}}, kStepTicks, "99 24 00 78", 4},
        {"one empty shuffle step", {{kSilent, {}}}, kShuffleStepTicks, "99 24 00 50", 4},
        {"two empty shuffle steps before a kick", {{kSilent, {}}, {kSilent, {}}, {kKick, {0, 0, 0}}},
         kShuffleStepTicks, "99 24 00 81 20 99 24 40 01 99 24 00 4F", 5},
        {"no notes at all: one lead carries the whole rest", {{kSilent, {}}, {kSilent, {}}, {kSilent, {}}}, kStepTicks,
         "99 24 00 82 68", 5},
        {"a rest crossing 127 at the pass's end",
         {{kKick, {0, 0, 0}}, {kSilent, {}}, {kSilent, {}}, {kSilent, {}}}, kStepTicks, "99 24 40 01 99 24 00 83 5F",
         1},
        // Its added width counts once, at the last rewrite before the next step with notes.
        {"a rest crossing 127 before notes",
         {{kKick, {0, 0, 0}}, {kSilent, {}}, {kSilent, {}}, {kSilent, {}}, {kKick, {0, 0, 0}}}, kStepTicks,
         "99 24 40 01 99 24 00 83 5F 99 24 40 01 99 24 00 77", 1},
        // 119 + 137 x 120 = 16559 = 0x40AF
        {"a rest crossing 16383 takes three bytes", longRest, kStepTicks, "99 24 40 01 99 24 00 81 81 2F", 2},
        // Kick and snare meet at 18 (spacer), a rest of 120 + 119 - 18 = 221, then the kick
        // alone at 30 and a rest of 120 + 119 - 30 = 209.
        {"the leads and the spacer are subtracted from the rest",
         {{kKickSnare, {18, 18, 0}}, {kSilent, {18, 18, 0}}, {kKick, {30, 0, 0}}, {kSilent, {30, 0, 0}}}, kStepTicks,
         "99 24 00 12 99 24 40 00 99 26 5C 01 99 24 00 00 99 26 00 81 5D "
         "99 24 00 1E 99 24 40 01 99 24 00 81 51",
         4 + 1 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamRun run = runSteps(c.steps, c.stepTicks);
        EXPECT_BYTES(run.stream, hexBytes(c.bytes));
        EXPECT_EQ(run.state.extraBytes, c.extraBytes);
        EXPECT_EQ(run.mistakes, 0);
    }
}

TEST(DrumStream, StateAfterAStepWithLeadsAndARest)
{
    const StreamRun run = runSteps({{kKickSnare, {5, 24, 0}}, {kSilent, {5, 24, 0}}}, kStepTicks);
    EXPECT_EQ(run.state.eventCount, 6);
    EXPECT_EQ(run.state.restRun, 1);
    EXPECT_EQ(run.state.lastDeltaWidth, 2);
    EXPECT_EQ(run.state.leads, 0b011u) << "the kick and snare leads stand";
    EXPECT_EQ(run.state.heldLeadTicks, 4 + 19);
}

TEST(DrumStream, BlockOrderForEveryCombinationAndTie)
{
    const StepLevels k = voices({{Voice::Kick, 1}});
    const StepLevels s = voices({{Voice::Snare, 1}});
    const StepLevels c = voices({{Voice::ClosedHiHat, 1}});
    auto merge = [](std::initializer_list<StepLevels> parts) {
        StepLevels l{};
        for (const StepLevels& p : parts) {
            for (std::size_t i = 0; i < l.size(); ++i) {
                l[i] = static_cast<std::uint8_t>(l[i] + p[i]);
            }
        }
        return l;
    };
    // Blending keeps the order of a pair and sends equal ones to 0, where the tie rule decides.
    const struct {
        const char* name;
        StepLevels levels;
        GroupOffsets offsets;
        std::vector<int> order; // notes of the note-ons
    } cases[] = {
        {"kick only", k, {9, 1, 1}, {36}},
        {"snare only", s, {1, 9, 1}, {38}},
        {"cymbal only", c, {1, 1, 9}, {42}},
        {"snare < kick", merge({k, s}), {9, 3, 0}, {38, 36}},
        {"snare = kick", merge({k, s}), {5, 5, 0}, {36, 38}},
        {"snare > kick", merge({k, s}), {3, 9, 0}, {36, 38}},
        {"cymbal < kick", merge({k, c}), {9, 0, 3}, {42, 36}},
        {"cymbal = kick", merge({k, c}), {5, 0, 5}, {36, 42}},
        {"cymbal > kick", merge({k, c}), {3, 0, 9}, {36, 42}},
        {"cymbal < snare", merge({s, c}), {0, 9, 3}, {42, 38}},
        {"cymbal = snare", merge({s, c}), {0, 5, 5}, {42, 38}},
        {"cymbal > snare", merge({s, c}), {0, 3, 9}, {38, 42}},
        {"all, snare < kick", merge({k, s, c}), {9, 3, 50}, {38, 42, 36}},
        {"all, snare = kick", merge({k, s, c}), {5, 5, 0}, {36, 42, 38}},
        {"all, snare > kick", merge({k, s, c}), {3, 9, 1}, {36, 42, 38}},
        {"none", kSilent, {9, 9, 9}, {}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        const StreamRun run = runSteps({{cs.levels, cs.offsets}}, kStepTicks);
        std::vector<int> notes;
        for (std::size_t i = 0; i + 3 < run.stream.size(); i += 4) {
            if (run.stream[i + 2] != 0) {
                notes.push_back(run.stream[i + 1]);
            }
        }
        EXPECT_EQ(notes, cs.order);
    }
}

TEST(DrumStream, EveryVoiceInOneStep)
{
    StepLevels all;
    all.fill(1);
    const StreamRun run = runSteps({{all, {0, 0, 0}}}, kStepTicks);
    std::vector<int> ons;
    std::vector<int> offs;
    for (std::size_t i = 0; i + 3 < run.stream.size(); i += 4) {
        (run.stream[i + 2] != 0 ? ons : offs).push_back(run.stream[i + 1]);
    }
    EXPECT_EQ(ons, (std::vector<int>{36, 44, 49, 46, 51, 42, 38, 41, 45, 48, 37, 56}));
    EXPECT_EQ(offs, (std::vector<int>{36, 44, 49, 46, 42, 51, 38, 41, 45, 48, 37, 56}));
}

TEST(DrumStream, APassWritesOnlyTheVoicesItKeeps)
{
    StepLevels all;
    all.fill(1);
    // The snare and cymbal groups do not play in this pass: no blending, no lead.
    const StreamRun run = runSteps({{all, {7, 30, 3}}}, kStepTicks, VoiceSet::Kick);
    EXPECT_BYTES(run.stream, hexBytes("99 24 00 07 99 24 08 01 99 24 00 70"));
}

// A pass reads a group's offset only in steps where the group plays: the
// plan leaves the drawn offset of a group a pass does not hear in place.
TEST(DrumStream, OffsetsOfGroupsThatDoNotPlayAreNotRead)
{
    std::mt19937 random(20261223);
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const VoiceSet sets[] = {VoiceSet::Every, VoiceSet::Kick, VoiceSet::Snare, VoiceSet::Overhead};
    for (int round = 0; round < 200; ++round) {
        const VoiceSet voices = sets[round % 4];
        const KeptVoices kept = keptVoices(voiceMask(voices));
        std::vector<StepSpec> steps(static_cast<std::size_t>(pick(1, 40)));
        std::vector<StepSpec> moved;
        for (StepSpec& s : steps) {
            for (auto& level : s.levels) {
                level = static_cast<std::uint8_t>(pick(0, 2) == 0 ? pick(1, 9) : 0);
            }
            for (auto& offset : s.offsets) {
                offset = pick(0, 3) == 0 ? 0 : pick(1, 119);
            }
            StepSpec other = s;
            const GroupsPlaying playing = playingOfBits(kept, soundingBits(planned(s).velocity));
            for (std::size_t g = 0; g < kGroupCount; ++g) {
                if (!playing[g]) {
                    other.offsets[g] = pick(0, 119);
                }
            }
            moved.push_back(other);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const int ticks = round % 3 == 0 ? kShuffleStepTicks : kStepTicks;
        EXPECT_EQ(runSteps(steps, ticks, voices).stream, runSteps(moved, ticks, voices).stream);
    }
}

TEST(RestFolding, NegativeRestIsWrittenAsZeroAndReported)
{
    ByteBuffer buf;
    DrumStreamState state;
    putBytes(buf, {0x99, 0x24, 0x40, 0x01, 0x99, 0x24, 0x00, 0x77});
    state.eventCount = 2;
    state.lastDeltaWidth = 1;
    state.leads = 0b011;
    state.heldLeadTicks = 119 + 119;
    state.coincidenceOffset = 119; // impossible together, forced here
    EXPECT_FALSE(foldEmptyStep(buf, state, 1, 2, false, kStepTicks));
    EXPECT_BYTES(contents(buf), hexBytes("99 24 40 01 99 24 00 00"));
    EXPECT_EQ(static_cast<std::int32_t>(buf.size), 4 * state.eventCount + state.extraBytes);
}

TEST(VarLen, Widths)
{
    const struct {
        std::uint32_t value;
        const char* bytes;
    } cases[] = {{0, "00"},           {127, "7F"},          {128, "81 00"},
                 {16383, "FF 7F"},    {16384, "81 80 00"},  {491520, "9E 80 00"},
                 {2097151, "FF FF 7F"}, {2097152, "81 80 80 00"}, {0x0FFFFFFF, "FF FF FF 7F"}};
    for (const auto& c : cases) {
        ByteBuffer buf;
        const int width = writeVarLen(buf, c.value);
        EXPECT_BYTES(contents(buf), hexBytes(c.bytes));
        EXPECT_EQ(static_cast<std::size_t>(width), buf.size);
    }
}

} // namespace
} // namespace tokka
