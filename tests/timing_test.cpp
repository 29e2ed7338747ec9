// Step timing and velocity: the generator, the tempo-shaped jitter, the draw
// order, genre shifts, clamp and shuffle scale.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "groove/random.h"
#include "groove/timing.h"

namespace tokka {
namespace {

// Pins the exact numbers of the random generator, the jitter curve, the step timing and the
// velocity bytes, so that a change in rounding or draw order shows at once. Most timing tests feed
// computeStepTiming a scripted list of draws by reference and then check both the results and how
// many draws were taken. The jitter is first checked by itself against fixed values, and the curve
// then against that function, before step results build on them.
TEST(RandomSource, IsThePortableGeneratorOfTheCStandard)
{
    RandomSource rng;
    seedRandom(rng, 1);
    const int expected[] = {16838, 5758, 10113, 17515, 31051};
    for (int value : expected) {
        EXPECT_EQ(nextRandom(rng), value);
    }
    seedRandom(rng, 1);
    EXPECT_EQ(nextRandom(rng), 16838) << "reseeding restarts the sequence";
}

TEST(GroupJitter, GrowsWithTheTempoAndKeepsTheSignOfTheDraw)
{
    const int draws[] = {3, 5, 10, 20, 30, 60};
    struct Row {
        int tempo;
        int jitter[6];
    };
    // Each row lists the jitter for the six draws in order: at tempo 120 a draw of 10 gives 6 and
    // one of 60 gives 64. The negative draws must mirror them exactly.
    const Row rows[] = {
        {40, {0, 1, 2, 6, 10, 23}},     {100, {0, 1, 5, 13, 22, 53}},   {120, {1, 2, 6, 15, 26, 64}},
        {200, {1, 3, 10, 26, 44, 106}}, {255, {1, 4, 12, 33, 56, 136}},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("tempo " + std::to_string(row.tempo) + " d " + std::to_string(draws[i]));
            EXPECT_EQ(groupJitter(row.tempo, draws[i]), row.jitter[i]);
            EXPECT_EQ(groupJitter(row.tempo, -draws[i]), -row.jitter[i]);
        }
    }
}

TEST(GroupJitter, SmallDrawsAndTruncationTowardZero)
{
    for (int tempo = 40; tempo <= 255; ++tempo) {
        for (int d : {-2, -1, 0, 1, 2}) {
            EXPECT_EQ(groupJitter(tempo, d), 0) << "tempo " << tempo << " d " << d;
        }
    }
    EXPECT_EQ(groupJitter(120, -13), -8);
    EXPECT_EQ(groupJitter(120, 7), 3);
    // Truncation gives -26 where rounding down would give -27, and a slightly less exact product
    // could slip to -25.
    EXPECT_EQ(groupJitter(103, -33), -26); // the product nearest an integer: -26.00005
}

TEST(GroupJitter, TheCurveHoldsGroupJitterOfEveryDrawAtEveryTempo)
{
    for (int tempo = 40; tempo <= 255; ++tempo) {
        const JitterCurve curve = makeJitterCurve(tempo);
        for (int d = -60; d <= 60; ++d) {
            // Covers 121 draws at each of 216 tempos. ASSERT stops at the first mismatch, so a
            // wrong curve does not flood the log.
            ASSERT_EQ(jitterOf(curve, d), groupJitter(tempo, d)) << "tempo " << tempo << " d " << d;
        }
    }
}

// Gives every field a nonzero value, with one negative shift, so a field that is left out or mixed
// up changes the expected results.
GrooveParams everyValueSet()
{
    GrooveParams p;
    p.velocityJitter = 3;
    p.kickOffset = 10;
    p.kickJitter = 20;
    p.snareOffset = 25;
    p.snareJitter = 10;
    p.cymbalOffset = 5;
    p.cymbalJitter = 6;
    p.rockShift = 6;
    p.metalShift = -4;
    p.funkShift = 3;
    return p;
}

constexpr GroupsPlaying kAll = {true, true, true};
constexpr GroupsPlaying kNone = {false, false, false};

// Hands out the listed values in turn and counts how many were taken.
struct ScriptedRandom {
    std::vector<int> values;
    std::size_t taken = 0;
    // at() throws when the code draws more often than the script allows. Callers pass the object
    // through std::ref, so taken is counted in the test's own copy.
    int operator()() { return values.at(taken++); }
};

TEST(ComputeStepTiming, JitterShiftClampAndVelocityDrawsOfAFullStep)
{
    // Twelve velocity draws come first, then kick, snare and cymbal. The results fit d = range -
    // value % (2 * range + 1): 1000 % 7 = 6 gives 3 - 6 = -3 for the first velocity.
    ScriptedRandom rng{{1000, 9, 555, 11, 0, 1, 2, 3, 4, 5, 6, 7, 1017, 2103, 5000}};
    const StepTiming t = computeStepTiming(12, kAll, everyValueSet(), makeJitterCurve(120), 1.0, std::ref(rng));
    EXPECT_EQ(rng.taken, 15u);
    // Step 12 adds the shift of -4. Kick: 1017 % 41 = 33, d = -13, jitter -8, so 10 - 8 - 4 = -2,
    // clamped to 0. Snare: 2103 % 21 = 3, d = 7, jitter 3, so 25 + 3 - 4 = 24. Cymbal: d = -2,
    // jitter 0, so 5 - 4 = 1.
    EXPECT_EQ(t.offset, (GroupOffsets{0, 24, 1}));
    EXPECT_EQ(t.velocityDraw[0], -3);
    EXPECT_EQ(t.velocityDraw[1], 1);
    EXPECT_EQ(t.velocityDraw[2], 1);
    EXPECT_EQ(t.velocityDraw[3], -1);
    // The draw is added to the level's centre: 92 - 3 = 89 for level 7.
    EXPECT_EQ(velocityByte(7, t.velocityDraw[0]), 89);
    EXPECT_EQ(velocityByte(9, t.velocityDraw[1]), 121);
    EXPECT_EQ(velocityByte(5, t.velocityDraw[3]), 63);

    double scale = 0;
    // The scale is built from its exact bits, so a constant that differs in the last place fails.
    // The same draws then give 24 -> 16 and 1 -> 0.
    const std::uint64_t bits = 0x3FE5555555555555ull;
    std::memcpy(&scale, &bits, sizeof scale);
    EXPECT_EQ(scale, kShuffleScale);
    ScriptedRandom again{rng.values};
    const StepTiming s = computeStepTiming(12, kAll, everyValueSet(), makeJitterCurve(120), scale, std::ref(again));
    EXPECT_EQ(s.offset, (GroupOffsets{0, 16, 0}));
}

TEST(ComputeStepTiming, DrawCountNeverDependsOnLevelsGroupsOrRanges)
{
    struct Case {
        int velocityJitter;
        int jitterRange;
        GroupsPlaying playing;
        std::size_t draws;
    };
    // Three draws when velocityJitter is 0, otherwise twelve more. Silent groups and a range of 0
    // still use up their draws, which keeps the random sequence in step for whatever follows.
    const Case cases[] = {
        {0, 0, {false, false, false}, 3},  {0, 60, {true, true, true}, 3},   {0, 20, {false, true, false}, 3},
        {7, 0, {false, false, false}, 15}, {1, 60, {true, false, true}, 15}, {3, 10, {true, true, true}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("velocityJitter " + std::to_string(c.velocityJitter));
        GrooveParams p;
        p.velocityJitter = c.velocityJitter;
        p.kickJitter = p.snareJitter = p.cymbalJitter = c.jitterRange;
        // Twenty values are more than any case needs, so a surplus draw shows up as a wrong count
        // and not as an exception.
        ScriptedRandom rng{std::vector<int>(20, 12345)};
        const StepTiming t = computeStepTiming(5, c.playing, p, makeJitterCurve(150), 1.0, std::ref(rng));
        EXPECT_EQ(rng.taken, c.draws);
        for (int draw : t.velocityDraw) {
            EXPECT_GE(draw, -c.velocityJitter);
            EXPECT_LE(draw, c.velocityJitter);
        }
    }
}

TEST(ComputeStepTiming, SilentGroupsKeepBaseAndShiftWithoutJitter)
{
    GrooveParams p;
    p.kickOffset = 30;
    p.snareOffset = 30;
    p.cymbalOffset = 30;
    p.kickJitter = p.snareJitter = p.cymbalJitter = 60;
    p.metalShift = 5;
    // Every draw 0 gives d = 60, jitter 64 at tempo 120; only the kick group plays.
    ScriptedRandom rng{{0, 0, 0}};
    const StepTiming t = computeStepTiming(4, {true, false, false}, p, makeJitterCurve(120), 1.0, std::ref(rng));
    // Kick: 30 + 64 + 5 = 99. The silent groups keep 30 + 5 = 35, though their draws were taken
    // too.
    EXPECT_EQ(t.offset, (GroupOffsets{99, 35, 35}));
}

TEST(ComputeStepTiming, GenreShiftsByStepIndex)
{
    GrooveParams p;
    p.kickOffset = p.snareOffset = p.cymbalOffset = 20;
    p.rockShift = 1;
    p.metalShift = 2;
    p.funkShift = 3;
    // Counted within 16 steps, step 8 takes the rock shift, 4 and 12 the metal shift and the other
    // even steps the funk shift; step 0 and odd steps take none. Step 40 is 8 again, hence 21.
    const struct {
        int step;
        int offset;
    } cases[] = {{0, 20}, {1, 20},  {2, 23},  {3, 20},  {4, 22},  {5, 20},  {6, 23},  {7, 20},  {8, 21},
                 {9, 20}, {10, 23}, {12, 22}, {14, 23}, {16, 20}, {18, 23}, {24, 21}, {28, 22}, {40, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(genreShift(c.step, p) + 20, c.offset);
        ScriptedRandom rng{{0, 0, 0}};
        const StepTiming t = computeStepTiming(c.step, kNone, p, makeJitterCurve(120), 1.0, std::ref(rng));
        EXPECT_EQ(t.offset, (GroupOffsets{c.offset, c.offset, c.offset}));
    }
}

TEST(ComputeStepTiming, ClampAndShuffleScale)
{
    const struct {
        std::int32_t raw;
        double scale;
        std::int32_t expected;
    } cases[] = {
        {-5, 1.0, 0},
        {0, 1.0, 0},
        {119, 1.0, 119},
        {120, 1.0, 119},
        {150, 1.0, 119},
        {1, kShuffleScale, 0},
        {2, kShuffleScale, 1},
        {3, kShuffleScale, 2},
        {24, kShuffleScale, 16},
        {45, kShuffleScale, 30},
        {119, kShuffleScale, 79},
        {150, kShuffleScale, 79},
    };
    for (const auto& c : cases) {
        // The clamp to 0..119 comes before the scaling, and the result is cut to an integer: 150
        // becomes 119 and then 79, where scaling first would give 100.
        EXPECT_EQ(clampAndScale(c.raw, c.scale), c.expected) << c.raw << " x " << c.scale;
    }
    // Tempo 255, jitter 60 and d = 60 give 136; with the base it is clamped to 119.
    GrooveParams p;
    p.kickOffset = 40;
    p.kickJitter = 60;
    ScriptedRandom rng{{0, 0, 0}};
    EXPECT_EQ(computeStepTiming(1, kAll, p, makeJitterCurve(255), 1.0, std::ref(rng)).offset[kKickGroup], 119);
}

TEST(VelocityByte, CentreAndExtremes)
{
    // The centres are 14 * level - 6. With a draw of at most 7 either way, the results span 1 to
    // 127, so they stay valid MIDI data and avoid 0, which would turn a note-on into a release.
    const int centres[] = {8, 22, 36, 50, 64, 78, 92, 106, 120};
    for (int level = 1; level <= 9; ++level) {
        EXPECT_EQ(velocityByte(level, 0), centres[level - 1]);
    }
    EXPECT_EQ(velocityByte(1, -7), 1);
    EXPECT_EQ(velocityByte(9, 7), 127);
}

} // namespace
} // namespace tokka
