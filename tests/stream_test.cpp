// The drum event stream through the pass's real render: group blocks,
// gate tick, note-offs, kept voices, and the rest folding that makes every
// step last its ticks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "groove/render.h"
#include "groove/timing.h"
#include "midi/smf.h"
#include "midi/stream.h"
#include "model/pattern_table.h"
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
    Bytes stream; // the bytes after the preamble's last delta, before the trailer
    Bytes file;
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

StreamRun runSteps(const std::vector<StepSpec>& specs, int stepTicks, VoiceSet voices = VoiceSet::Every,
                   std::int32_t shift = 0)
{
    auto plan = std::make_unique<RunPlan>();
    plan->stepCount = static_cast<std::int32_t>(specs.size());
    plan->stepTicks = stepTicks;
    plan->shiftTicks = shift;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        plan->steps[i] = planned(specs[i]);
    }
    ByteBuffer buf;
    StreamRun run;
    run.mistakes = renderPass(*plan, voices, 120, buf);
    EXPECT_EQ(buf.pos, buf.size) << "write position left inside the data";
    run.file = test::contents(buf);
    EXPECT_EQ(test::drumTrackLengthField(run.file), run.file.size() - 53) << "the length is every byte after it";
    run.stream = Bytes(run.file.begin() + kStreamStart, run.file.end() - kTrailerSize);
    return run;
}

StepLevels voices(std::initializer_list<std::pair<Voice, std::uint8_t>> set)
{
    StepLevels l{};
    for (const auto& [voice, level] : set) {
        l[voiceIndex(voice)] = level;
    }
    return l;
}

const StepLevels kSilent{};
const StepLevels kKick = voices({{Voice::Kick, 5}});
const StepLevels kKickSnare = voices({{Voice::Kick, 5}, {Voice::Snare, 7}});

StepSpec withDraws(StepSpec s, std::initializer_list<std::pair<Voice, std::int32_t>> draws)
{
    for (const auto& [voice, draw] : draws) {
        s.draws[voiceIndex(voice)] = draw;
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
    } cases[] = {
        // Kick 5 and snare 24 blend to 4 and 19: leads 4 and 19, velocities 64 and 92, then a rest of 216.
        {"kick and snare, then an empty step",
         {{kKickSnare, {5, 24, 0}}, {kSilent, {5, 24, 0}}},
         kStepTicks,
         "99 24 00 04 99 24 40 00 99 26 00 13 99 26 5C 01 99 24 00 00 99 26 00 81 58"},
        {"velocity draws reach the note-ons",
         {withDraws({voices({{Voice::Kick, 1}, {Voice::Crash, 9}}), {0, 0, 0}},
                    {{Voice::Kick, -7}, {Voice::Crash, 7}})},
         kStepTicks,
         "99 24 01 00 99 31 7F 01 99 24 00 00 99 31 00 77"},
        // The snare block at offset 0 comes first without a lead; the cymbal
        // block follows with its lead of 7, and its hi-hat takes the gate.
        {"leads only for non-zero offsets, the gate on the last note-on",
         {{voices({{Voice::Snare, 2}, {Voice::OpenHiHat, 3}}), {0, 0, 7}}},
         kStepTicks,
         "99 26 16 00 99 2E 00 07 99 2E 24 01 99 2E 00 00 99 26 00 70"},
        {"the cymbal block's order is not the note-off order",
         {{voices({{Voice::OpenHiHat, 1}, {Voice::ClosedHiHat, 1}, {Voice::Ride, 1}}), {0, 0, 0}}},
         kStepTicks,
         "99 2E 08 00 99 33 08 00 99 2A 08 01 99 2E 00 00 99 2A 00 00 99 33 00 77"},
        {"one empty step", {{kSilent, {}}}, kStepTicks, "99 24 00 78"},
        {"one empty shuffle step", {{kSilent, {}}}, kShuffleStepTicks, "99 24 00 50"},
        {"two empty shuffle steps before a kick",
         {{kSilent, {}}, {kSilent, {}}, {kKick, {0, 0, 0}}},
         kShuffleStepTicks,
         "99 24 00 81 20 99 24 40 01 99 24 00 4F"},
        {"no notes at all: one lead carries the whole rest",
         {{kSilent, {}}, {kSilent, {}}, {kSilent, {}}},
         kStepTicks,
         "99 24 00 82 68"},
        {"a rest crossing 127 at the pass's end",
         {{kKick, {0, 0, 0}}, {kSilent, {}}, {kSilent, {}}, {kSilent, {}}},
         kStepTicks,
         "99 24 40 01 99 24 00 83 5F"},
        // Its added width counts once, at the last rewrite before the next step with notes.
        {"a rest crossing 127 before notes",
         {{kKick, {0, 0, 0}}, {kSilent, {}}, {kSilent, {}}, {kSilent, {}}, {kKick, {0, 0, 0}}},
         kStepTicks,
         "99 24 40 01 99 24 00 83 5F 99 24 40 01 99 24 00 77"},
        // 119 + 137 x 120 = 16559 = 0x40AF
        {"a rest crossing 16383 takes three bytes", longRest, kStepTicks, "99 24 40 01 99 24 00 81 81 2F"},
        // Kick and snare meet at 18 (spacer), a rest of 120 + 119 - 18 = 221, then the kick
        // alone at 30 and a rest of 120 + 119 - 30 = 209.
        {"the leads and the spacer are subtracted from the rest",
         {{kKickSnare, {18, 18, 0}}, {kSilent, {18, 18, 0}}, {kKick, {30, 0, 0}}, {kSilent, {30, 0, 0}}},
         kStepTicks,
         "99 24 00 12 99 24 40 00 99 26 5C 01 99 24 00 00 99 26 00 81 5D "
         "99 24 00 1E 99 24 40 01 99 24 00 81 51"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamRun run = runSteps(c.steps, c.stepTicks);
        EXPECT_BYTES(run.stream, hexBytes(c.bytes));
        EXPECT_EQ(run.mistakes, 0);
    }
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
        const int ticks = round % 3 == 0 ? kShuffleStepTicks : kStepTicks;
        const KeptVoices kept = keptVoices(voices);
        std::vector<StepSpec> steps(static_cast<std::size_t>(pick(1, 40)));
        std::vector<StepSpec> moved;
        for (StepSpec& s : steps) {
            for (auto& level : s.levels) {
                level = static_cast<std::uint8_t>(pick(0, 2) == 0 ? pick(1, 9) : 0);
            }
            for (auto& offset : s.offsets) {
                offset = pick(0, 3) == 0 ? 0 : pick(1, ticks - 1);
            }
            StepSpec other = s;
            const std::uint16_t sounding = planned(s).sounding;
            for (std::size_t g = 0; g < kGroupCount; ++g) {
                if ((sounding & kept.bits[g]) == 0) {
                    other.offsets[g] = pick(0, ticks - 1);
                }
            }
            moved.push_back(other);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(runSteps(steps, ticks, voices).stream, runSteps(moved, ticks, voices).stream);
    }
}

// Every step lasts its ticks: each note sounds inside its own step, in the
// order of the steps, and the file ends a release after the last step.
TEST(DrumStream, EveryStepLastsItsTicks)
{
    std::mt19937 random(20261224);
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int ticks = round % 2 == 0 ? kStepTicks : kShuffleStepTicks;
        std::vector<StepSpec> steps(static_cast<std::size_t>(pick(1, 300)));
        for (StepSpec& s : steps) {
            const bool empty = pick(0, 2) == 0;
            for (auto& level : s.levels) {
                level = static_cast<std::uint8_t>(!empty && pick(0, 3) == 0 ? pick(1, 9) : 0);
            }
            for (auto& offset : s.offsets) {
                offset = static_cast<std::int32_t>(pick(0, ticks - 1));
            }
        }
        const StreamRun run = runSteps(steps, ticks);
        std::string error;
        const auto midi = test::readMidi(run.file, error);
        ASSERT_TRUE(midi.has_value()) << error;
        std::size_t step = 0;
        for (const test::MidiEvent& e : midi->drumEvents) {
            if (e.data2 == 0) {
                continue;
            }
            const auto at = static_cast<std::size_t>(e.tick / static_cast<std::uint32_t>(ticks));
            ASSERT_LT(at, steps.size());
            ASSERT_GE(at, step) << "notes in step order";
            step = at;
            bool sounds = false;
            for (std::size_t v = 0; v < kVoiceCount; ++v) {
                sounds = sounds || (steps[at].levels[v] != 0 && noteOf(static_cast<Voice>(v)) == e.data1);
            }
            ASSERT_TRUE(sounds) << "note " << int{e.data1} << " at tick " << e.tick;
        }
        EXPECT_EQ(midi->drumEndTick, steps.size() * static_cast<std::size_t>(ticks) + kTrailerTicks);
    }
}

// A take moved earlier onto the grid: its stream opens owing the shift, and
// every event, the end of track too, comes exactly that much earlier, or at
// the start where it would come before it; the trailer pays what the steps
// could not.
TEST(DrumStream, AnOpeningDebtMovesEveryEventEarlier)
{
    const std::vector<StepSpec> steps = {
        {kSilent, {}}, {kKickSnare, {12, 30, 0}}, {kSilent, {}}, {voices({{Voice::ClosedHiHat, 4}}), {0, 0, 50}},
        {kSilent, {}},
    };
    std::string error;
    const auto plain = test::readMidi(runSteps(steps, kStepTicks).file, error);
    ASSERT_TRUE(plain.has_value()) << error;
    for (const std::int32_t shift : {1, 12, 125, 170, 599, 600, 700, 5000}) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        const auto shifted = test::readMidi(runSteps(steps, kStepTicks, VoiceSet::Every, shift).file, error);
        ASSERT_TRUE(shifted.has_value()) << error;
        const auto by = static_cast<std::uint32_t>(shift);
        auto moved = [by](std::uint32_t tick) { return tick > by ? tick - by : 0u; };
        ASSERT_EQ(shifted->drumEvents.size(), plain->drumEvents.size());
        for (std::size_t e = 0; e < plain->drumEvents.size(); ++e) {
            EXPECT_EQ(shifted->drumEvents[e].tick, moved(plain->drumEvents[e].tick)) << "event " << e;
            EXPECT_EQ(shifted->drumEvents[e].data1, plain->drumEvents[e].data1) << "event " << e;
        }
        EXPECT_EQ(shifted->drumEndTick, moved(plain->drumEndTick));
    }
}

// Events that would not fit their step, as no arrangement gives them: the
// rest is written as 0 and counted, and the stream stays readable.
TEST(RestFolding, NegativeRestIsWrittenAsZeroAndReported)
{
    const Velocities kickAndSnare = {20, 20};
    const Velocities silent{};
    const StepEvents steps[] = {
        {&kickAndSnare, {kKickGroup, kCymbalGroup, kSnareGroup}, {119, 119, 0}, 119, kStepTicks},
        {&silent, {kKickGroup, kCymbalGroup, kSnareGroup}, {}, 0, kStepTicks},
    };
    ByteBuffer buf;
    DrumStream stream = openDrumStream(buf, 2);
    for (const StepEvents& e : steps) {
        putStep<VoiceSet::Every>(stream, e);
    }
    closeDrumStream(buf, stream);
    EXPECT_EQ(stream.mistakes, 1);
    EXPECT_BYTES(test::contents(buf), hexBytes("99 24 00 77 99 24 00 77 99 24 14 00 99 26 00 77 99 26 14 01 "
                                               "99 24 00 00 99 26 00 00"));
}

TEST(VarLen, Widths)
{
    const struct {
        std::uint32_t value;
        const char* bytes;
    } cases[] = {{0, "00"},
                 {127, "7F"},
                 {128, "81 00"},
                 {16383, "FF 7F"},
                 {16384, "81 80 00"},
                 {491520, "9E 80 00"},
                 {2097151, "FF FF 7F"},
                 {2097152, "81 80 80 00"},
                 {0x0FFFFFFF, "FF FF FF 7F"}};
    for (const auto& c : cases) {
        std::uint8_t bytes[kMaxVarLenWidth] = {};
        int width = 0;
        const std::uint8_t* const end = putVarLen(bytes, c.value, width);
        EXPECT_BYTES(Bytes(std::begin(bytes), std::begin(bytes) + width), hexBytes(c.bytes));
        EXPECT_EQ(end, bytes + width);
    }
}

} // namespace
} // namespace tokka
