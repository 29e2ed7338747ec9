// The drum event stream: group blocks, gate tick, note-offs, coincidence
// blending and the rest folding that makes every step last stepTicks.
#include <gtest/gtest.h>

#include <vector>

#include "groove/blend.h"
#include "midi/smf.h"
#include "midi/stream.h"
#include "support.h"

namespace tokka {
namespace {

using test::Bytes;
using test::hexBytes;
using Levels = std::array<std::int32_t, kVoiceCount>;

struct StepSpec {
    Levels levels;
    StepTiming timing; // as the timing computation leaves it
};

struct StreamRun {
    Bytes stream; // the bytes after the preamble's last delta
    DrumStreamState state;
    int mistakes = 0;
};

GroupsPlaying playingOf(const Levels& levels)
{
    std::int32_t sums[kGroupCount] = {0, 0, 0};
    for (int v = 0; v < kVoiceCount; ++v) {
        sums[groupIndex(voiceInfo(static_cast<Voice>(v)).group)] += levels[static_cast<std::size_t>(v)];
    }
    return {sums[0] != 0, sums[1] != 0, sums[2] != 0};
}

bool anyPlays(const GroupsPlaying& p) { return p[0] || p[1] || p[2]; }

// Walks the steps in the driver's order, with or without blending.
StreamRun runSteps(const std::vector<StepSpec>& steps, int stepTicks, bool blend = true)
{
    ByteBuffer buf;
    StreamRun run;
    const int count = static_cast<int>(steps.size());
    for (int i = 0; i < count; ++i) {
        const StepSpec& s = steps[static_cast<std::size_t>(i)];
        const GroupsPlaying playing = playingOf(s.levels);
        StepTiming timing = s.timing;
        if (blend) {
            blendGroups(timing, playing, buf, run.state);
        }
        const int notes = writeStepEvents(buf, run.state, s.levels, playing, timing);
        const bool nextPlays = i + 1 < count && anyPlays(playingOf(steps[static_cast<std::size_t>(i) + 1].levels));
        if (!closeStep(buf, run.state, i, count, notes, playing, nextPlays, timing, stepTicks)) {
            ++run.mistakes;
        }
        EXPECT_EQ(buf.pos, buf.size) << "write position left inside the data at step " << i;
    }
    run.stream = contents(buf);
    EXPECT_EQ(static_cast<std::int32_t>(run.stream.size()),
              4 * run.state.eventCount + run.state.extraBytes)
        << "stream size must equal 4 x eventCount + extraBytes";
    return run;
}

StepTiming offsets(std::int32_t kick, std::int32_t snare, std::int32_t cymbal)
{
    StepTiming t;
    t.kick = kick;
    t.snare = snare;
    t.cymbal = cymbal;
    return t;
}

Levels voices(std::initializer_list<std::pair<Voice, std::int32_t>> set)
{
    Levels l{};
    for (const auto& [voice, level] : set) {
        l[static_cast<std::size_t>(voiceIndex(voice))] = level;
    }
    return l;
}

const Levels kSilent{};

TEST(DrumStream, TwoStepExampleWholeBytes)
{
    const StreamRun run = runSteps(
        {{voices({{Voice::Kick, 5}, {Voice::Snare, 7}}), offsets(4, 19, 0)}, {kSilent, offsets(4, 19, 0)}},
        kStepTicks, /*blend=*/false);
    EXPECT_BYTES(run.stream, hexBytes("99 24 00 04 99 24 40 00 99 26 00 13 99 26 5C 01 "
                                      "99 24 00 00 99 26 00 81 58"));
    EXPECT_EQ(run.state.eventCount, 6);
    EXPECT_EQ(run.state.extraBytes, 1);
    EXPECT_EQ(run.state.restRun, 1);
    EXPECT_EQ(run.state.lastDeltaWidth, 2);
    EXPECT_TRUE(run.state.kickLead);
    EXPECT_TRUE(run.state.snareLead);
    EXPECT_FALSE(run.state.cymbalLead);
}

TEST(DrumStream, VelocityDrawsReachTheNoteOns)
{
    StepSpec step{voices({{Voice::Kick, 1}, {Voice::Crash, 9}}), offsets(0, 0, 0)};
    step.timing.velocityDraw[voiceIndex(Voice::Kick)] = -7;
    step.timing.velocityDraw[voiceIndex(Voice::Crash)] = 7;
    const StreamRun run = runSteps({step}, kStepTicks);
    EXPECT_BYTES(run.stream, hexBytes("99 24 01 00 99 31 7F 01 99 24 00 00 99 31 00 77"));
}

TEST(DrumStream, BlockOrderForEveryCombinationAndTie)
{
    const Levels k = voices({{Voice::Kick, 1}});
    const Levels s = voices({{Voice::Snare, 1}});
    const Levels c = voices({{Voice::ClosedHiHat, 1}});
    auto merge = [](std::initializer_list<Levels> parts) {
        Levels l{};
        for (const Levels& p : parts) {
            for (std::size_t i = 0; i < l.size(); ++i) {
                l[i] += p[i];
            }
        }
        return l;
    };
    const struct {
        const char* name;
        Levels levels;
        StepTiming timing;
        std::vector<int> order; // notes of the note-ons
    } cases[] = {
        {"kick only", k, offsets(9, 1, 1), {36}},
        {"snare only", s, offsets(1, 9, 1), {38}},
        {"cymbal only", c, offsets(1, 1, 9), {42}},
        {"snare < kick", merge({k, s}), offsets(9, 3, 0), {38, 36}},
        {"snare = kick", merge({k, s}), offsets(5, 5, 0), {36, 38}},
        {"snare > kick", merge({k, s}), offsets(3, 9, 0), {36, 38}},
        {"cymbal < kick", merge({k, c}), offsets(9, 0, 3), {42, 36}},
        {"cymbal = kick", merge({k, c}), offsets(5, 0, 5), {36, 42}},
        {"cymbal > kick", merge({k, c}), offsets(3, 0, 9), {36, 42}},
        {"cymbal < snare", merge({s, c}), offsets(0, 9, 3), {42, 38}},
        {"cymbal = snare", merge({s, c}), offsets(0, 5, 5), {42, 38}},
        {"cymbal > snare", merge({s, c}), offsets(0, 3, 9), {38, 42}},
        {"all, snare < kick", merge({k, s, c}), offsets(9, 3, 50), {38, 42, 36}},
        {"all, snare = kick", merge({k, s, c}), offsets(5, 5, 0), {36, 42, 38}},
        {"all, snare > kick", merge({k, s, c}), offsets(3, 9, 1), {36, 42, 38}},
        {"none", kSilent, offsets(9, 9, 9), {}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        const StreamRun run = runSteps({{cs.levels, cs.timing}}, kStepTicks, /*blend=*/false);
        std::vector<int> notes;
        for (std::size_t i = 0; i + 3 < run.stream.size(); i += 4) {
            if (run.stream[i + 2] != 0) {
                notes.push_back(run.stream[i + 1]);
            }
        }
        EXPECT_EQ(notes, cs.order);
    }
}

TEST(DrumStream, LeadsOnlyForNonZeroOffsetsAndTheGateOnTheLastNoteOn)
{
    // The snare block at offset 0 comes first without a lead; the cymbal block
    // follows with its lead of 7, and its hi-hat takes the gate.
    const StreamRun run = runSteps(
        {{voices({{Voice::Snare, 2}, {Voice::OpenHiHat, 3}}), offsets(0, 0, 7)}}, kStepTicks, false);
    EXPECT_BYTES(run.stream, hexBytes("99 26 16 00 99 2E 00 07 99 2E 24 01 "
                                      "99 2E 00 00 99 26 00 70"));
    EXPECT_TRUE(run.state.cymbalLead);
    EXPECT_FALSE(run.state.snareLead);
}

TEST(DrumStream, CymbalBlockOrderDiffersFromNoteOffOrder)
{
    const StreamRun run = runSteps(
        {{voices({{Voice::OpenHiHat, 1}, {Voice::ClosedHiHat, 1}, {Voice::Ride, 1}}), offsets(0, 0, 0)}},
        kStepTicks);
    EXPECT_BYTES(run.stream, hexBytes("99 2E 08 00 99 33 08 00 99 2A 08 01 "
                                      "99 2E 00 00 99 2A 00 00 99 33 00 77"));
}

TEST(DrumStream, EveryVoiceInOneStep)
{
    Levels all;
    all.fill(1);
    const StreamRun run = runSteps({{all, offsets(0, 0, 0)}}, kStepTicks);
    std::vector<int> ons;
    std::vector<int> offs;
    for (std::size_t i = 0; i + 3 < run.stream.size(); i += 4) {
        (run.stream[i + 2] != 0 ? ons : offs).push_back(run.stream[i + 1]);
    }
    EXPECT_EQ(ons, (std::vector<int>{36, 44, 49, 46, 51, 42, 38, 41, 45, 48, 37, 56}));
    EXPECT_EQ(offs, (std::vector<int>{36, 44, 49, 46, 42, 51, 38, 41, 45, 48, 37, 56}));
}

struct BlendCase {
    const char* name;
    bool kick, snare, cymbal;
    StepTiming in;
    StepTiming out;
    int spacer; // 0: none
};

TEST(BlendGroups, TableOfPairs)
{
    const BlendCase cases[] = {
        {"equal pair", true, true, false, offsets(18, 18, 5), offsets(0, 0, 5), 18},
        {"different pair", true, true, false, offsets(12, 30, 5), offsets(8, 21, 5), 0},
        {"3 and 2 meet at 1", true, true, false, offsets(3, 2, 0), offsets(0, 0, 0), 1},
        {"4 and 5 meet at 2", true, true, false, offsets(4, 5, 0), offsets(0, 0, 0), 2},
        {"118 and 119 meet at 59", true, true, false, offsets(118, 119, 0), offsets(0, 0, 0), 59},
        {"cymbal and snare", false, true, true, offsets(3, 10, 40), offsets(3, 8, 32), 0},
        {"kick and cymbal equal", true, false, true, offsets(20, 9, 20), offsets(0, 9, 0), 20},
        {"a zero offset leaves the pair", true, true, false, offsets(0, 30, 0), offsets(0, 30, 0), 0},
        {"all three", true, true, true, offsets(10, 40, 7), offsets(8, 32, 0), 0},
        {"all three, pair zero", true, true, true, offsets(0, 0, 7), offsets(0, 0, 7), 0},
        {"all three, pair equal", true, true, true, offsets(25, 25, 9), offsets(0, 0, 0), 25},
        {"all three, one zero", true, true, true, offsets(0, 30, 9), offsets(0, 30, 0), 0},
        {"only one group", true, false, false, offsets(18, 18, 18), offsets(18, 18, 18), 0},
        {"no group", false, false, false, offsets(7, 7, 7), offsets(7, 7, 7), 0},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer buf;
        DrumStreamState state;
        StepTiming t = c.in;
        blendGroups(t, {c.kick, c.snare, c.cymbal}, buf, state);
        EXPECT_EQ(t.kick, c.out.kick);
        EXPECT_EQ(t.snare, c.out.snare);
        EXPECT_EQ(t.cymbal, c.out.cymbal);
        if (c.spacer != 0) {
            EXPECT_BYTES(contents(buf), (Bytes{0x99, 0x24, 0x00, static_cast<std::uint8_t>(c.spacer)}));
            EXPECT_EQ(state.coincidenceOffset, c.spacer);
            EXPECT_EQ(state.extraBytes, 4);
        } else {
            EXPECT_TRUE((buf.size == 0));
            EXPECT_EQ(state.coincidenceOffset, 0);
            EXPECT_EQ(state.extraBytes, 0);
        }
    }
}

TEST(BlendGroups, OnlyPairsOfTheForm2kAnd2kPlus1Meet)
{
    for (int u = 0; u <= 119; ++u) {
        for (int v = 0; v <= 119; ++v) {
            ByteBuffer buf;
            DrumStreamState state;
            StepTiming t = offsets(u, v, 0);
            blendGroups(t, {true, true, false}, buf, state);
            const int larger = u > v ? u : v;
            const int smaller = u > v ? v : u;
            const bool meet = (u == v && u != 0) || (smaller >= 2 && smaller % 2 == 0 && larger == smaller + 1);
            ASSERT_EQ(!(buf.size == 0), meet) << u << "," << v;
            if (!meet && u + v != 0) {
                const int sum = t.kick + t.snare;
                ASSERT_TRUE(sum == larger || sum == larger - 1) << u << "," << v;
                ASSERT_GE(u > v ? t.kick : t.snare, u > v ? t.snare : t.kick) << u << "," << v;
            }
        }
    }
}

const Levels kKick = voices({{Voice::Kick, 5}});

TEST(RestFolding, OneEmptyStepPass)
{
    for (int ticks : {kStepTicks, kShuffleStepTicks}) {
        const StreamRun run = runSteps({{kSilent, {}}}, ticks);
        EXPECT_BYTES(run.stream, (Bytes{0x99, 0x24, 0x00, static_cast<std::uint8_t>(ticks)}));
        EXPECT_EQ(run.state.extraBytes, 4);
        EXPECT_EQ(run.state.eventCount, 0);
    }
}

TEST(RestFolding, ShuffleWithTwoLeadingEmptySteps)
{
    const StreamRun run = runSteps({{kSilent, {}}, {kSilent, {}}, {kKick, offsets(0, 0, 0)}},
                                   kShuffleStepTicks);
    EXPECT_BYTES(run.stream, hexBytes("99 24 00 81 20 99 24 40 01 99 24 00 4F"));
    EXPECT_EQ(run.state.extraBytes, 5);
}

TEST(RestFolding, PassWithoutNotesIsOneLeadCarryingTheWholeRest)
{
    const StreamRun run = runSteps({{kSilent, {}}, {kSilent, {}}, {kSilent, {}}}, kStepTicks);
    EXPECT_BYTES(run.stream, hexBytes("99 24 00 82 68")); // 360 ticks
    EXPECT_EQ(run.state.extraBytes, 5);
}

TEST(RestFolding, RestCrossing127CountsItsWidthOnlyAtTheLastRewrite)
{
    std::vector<StepSpec> steps = {{kKick, offsets(0, 0, 0)}, {kSilent, {}}, {kSilent, {}}, {kSilent, {}}};
    const StreamRun run = runSteps(steps, kStepTicks);
    EXPECT_BYTES(run.stream, hexBytes("99 24 40 01 99 24 00 83 5F")); // 119 + 3 x 120 = 479
    EXPECT_EQ(run.state.extraBytes, 1);
    // The run ends before a step with notes: its width counts there, once.
    steps.push_back({kKick, offsets(0, 0, 0)});
    const StreamRun closed = runSteps(steps, kStepTicks);
    EXPECT_BYTES(closed.stream, hexBytes("99 24 40 01 99 24 00 83 5F 99 24 40 01 99 24 00 77"));
    EXPECT_EQ(closed.state.extraBytes, 1);
}

TEST(RestFolding, RestCrossing16383TakesThreeBytes)
{
    std::vector<StepSpec> steps = {{kKick, offsets(0, 0, 0)}};
    steps.resize(1 + 137, StepSpec{kSilent, {}});
    const StreamRun run = runSteps(steps, kStepTicks);
    // 119 + 137 x 120 = 16559 = 0x40AF
    EXPECT_BYTES(run.stream, hexBytes("99 24 40 01 99 24 00 81 81 2F"));
    EXPECT_EQ(run.state.extraBytes, 2);
}

TEST(RestFolding, LeadsAndTheSpacerAreSubtractedFromTheRest)
{
    // Step 0: kick and snare meet at 18 (spacer); step 1 empty; step 2 the kick alone at 30.
    const StreamRun run = runSteps({{voices({{Voice::Kick, 5}, {Voice::Snare, 7}}), offsets(18, 18, 0)},
                                    {kSilent, offsets(18, 18, 0)},
                                    {kKick, offsets(30, 0, 0)},
                                    {kSilent, offsets(30, 0, 0)}},
                                   kStepTicks);
    EXPECT_BYTES(run.stream, hexBytes("99 24 00 12 99 24 40 00 99 26 5C 01 99 24 00 00 99 26 00 81 5D "
                                      "99 24 00 1E 99 24 40 01 99 24 00 81 51"));
    // Step 1 rests 120 + 119 - 18 = 221 ticks; step 3 rests 120 + 119 - 30 = 209.
    EXPECT_EQ(run.state.coincidenceOffset, 0);
}

TEST(RestFolding, NegativeRestIsWrittenAsZeroAndReported)
{
    ByteBuffer buf;
    DrumStreamState state;
    putBytes(buf, {0x99, 0x24, 0x40, 0x01, 0x99, 0x24, 0x00, 0x77});
    state.eventCount = 2;
    state.lastDeltaWidth = 1;
    state.kickLead = true;
    state.snareLead = true;
    state.heldTiming = offsets(119, 119, 0);
    state.coincidenceOffset = 119; // impossible together, forced here
    EXPECT_FALSE(closeStep(buf, state, 1, 2, 0, {false, false, false}, false, offsets(0, 0, 0), kStepTicks));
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
