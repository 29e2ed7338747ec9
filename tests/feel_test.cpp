// The options that place a take against the grid and let it breathe:
// --on-grid moves every event of every file by one constant, --no-blend
// sounds the groups of a one-file step where the 4-mic files put them,
// --drift keeps every note inside its own step, and each of them gives the
// same files for the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "console/take_feel.h"
#include "groove/natural.h"
#include "groove/render.h"
#include "groove/steps.h"
#include "support.h"

namespace tokka {
namespace {

using test::Bytes;
using test::MidiEvent;

// A groove of kick, snare and hi-hats, with crash and toms now and then
// unless plain.
void buildGroove(PatternTable& table, int bars, bool plain = false)
{
    table.stepCount = bars * 16;
    for (int i = 0; i < table.stepCount; ++i) {
        StepLevels& levels = table.steps[static_cast<std::size_t>(i)];
        levels.fill(0);
        const int s = i % 16;
        levels[voiceIndex(Voice::ClosedHiHat)] = s % 2 == 0 ? 6 : 0;
        levels[voiceIndex(Voice::Kick)] = s == 0 || s == 8 || s == 10 ? 8 : 0;
        levels[voiceIndex(Voice::Snare)] = s == 4 || s == 12 ? 7 : 0;
        levels[voiceIndex(Voice::Crash)] = i % 64 == 0 && !plain ? 9 : 0;
        levels[voiceIndex(Voice::LowTom)] = i % 64 == 62 && !plain ? 5 : 0;
    }
}

const GrooveParams kHumanised = {4, 30, 26, 32, 24, 36, 20, 6, -4, -9};

struct Take {
    std::vector<std::vector<MidiEvent>> files; // drum events of each file, the trailer's note-off included
    std::vector<std::uint32_t> ends;           // end-of-track tick of each file
    std::vector<Bytes> bytes;
    std::unique_ptr<RunPlan> plan = std::make_unique<RunPlan>();
};

Take renderTable(const RunSettings& settings, const GrooveParams& params, std::uint32_t seed, const PatternTable& table)
{
    auto files = std::make_unique<RunFiles>();
    Take take;
    RunSettings decided = settings;
    decided.feel = dialogueFeel(decided);
    renderRun(decided, params, table, seed, *take.plan, *files);
    EXPECT_EQ(files->mistakes, 0);
    for (std::size_t i = 0; i < files->count; ++i) {
        const Bytes bytes = test::contents(files->byPass[i]);
        std::string error;
        EXPECT_TRUE(test::checkTrackInvariants(bytes, error)) << error;
        const auto midi = test::readMidi(bytes, error);
        EXPECT_TRUE(midi.has_value()) << error;
        take.files.push_back(midi ? midi->drumEvents : std::vector<MidiEvent>{});
        take.ends.push_back(midi ? midi->drumEndTick : 0);
        take.bytes.push_back(bytes);
    }
    return take;
}

Take render(const RunSettings& settings, const GrooveParams& params, std::uint32_t seed, int bars = 8,
            bool plain = false)
{
    auto table = std::make_unique<PatternTable>();
    buildGroove(*table, bars, plain);
    return renderTable(settings, params, seed, *table);
}

RunSettings settingsFor(OutputMode mode, int tempo, Grid grid = Grid::Straight)
{
    RunSettings s;
    s.mode = mode;
    s.tempo = tempo;
    s.grid = grid;
    return s;
}

TEST(Feel, OnGridMovesEveryEventOfEveryFileByOneConstant)
{
    for (const OutputMode mode : {OutputMode::OneFile, OutputMode::FourMic}) {
        for (const Grid grid : {Grid::Straight, Grid::Shuffle}) {
            RunSettings settings = settingsFor(mode, 120, grid);
            const Take plain = render(settings, kHumanised, 77);
            settings.choices.feel.onGrid = true;
            const Take shifted = render(settings, kHumanised, 77);
            const auto shift = static_cast<std::uint32_t>(shifted.plan->shiftTicks);
            ASSERT_GT(shift, 0);
            SCOPED_TRACE("shift " + std::to_string(shift));
            ASSERT_EQ(plain.files.size(), shifted.files.size());
            for (std::size_t f = 0; f < plain.files.size(); ++f) {
                ASSERT_EQ(plain.files[f].size(), shifted.files[f].size());
                for (std::size_t e = 0; e < plain.files[f].size(); ++e) {
                    const MidiEvent& a = plain.files[f][e];
                    const MidiEvent& b = shifted.files[f][e];
                    EXPECT_EQ(b.data1, a.data1);
                    EXPECT_EQ(b.data2, a.data2);
                    // Exact for every event; one that would come before the start comes at it.
                    EXPECT_EQ(b.tick, a.tick > shift ? a.tick - shift : 0u) << "file " << f << " event " << e;
                }
                EXPECT_EQ(shifted.ends[f], plain.ends[f] - shift);
            }
            // The hi-hats sit on the grid on average, to the nearest tick.
            const std::size_t hats = mode == OutputMode::FourMic ? 2 : 0;
            const auto stepTicks = static_cast<std::uint32_t>(stepTicksOf(grid));
            double sum = 0;
            int count = 0;
            for (const MidiEvent& e : shifted.files[hats]) {
                if (e.data1 == noteOf(Voice::ClosedHiHat) && e.data2 != 0) {
                    const std::uint32_t step = (e.tick + stepTicks / 2) / stepTicks;
                    sum += static_cast<double>(e.tick) - static_cast<double>(step * stepTicks);
                    ++count;
                }
            }
            EXPECT_LE(std::abs(sum / count), 0.5 + 1e-9);
        }
    }
}

// Note-on ticks of the files of a take, of every voice, sorted.
std::vector<std::pair<std::uint32_t, int>> noteOns(const Take& take)
{
    std::vector<std::pair<std::uint32_t, int>> ons;
    for (const auto& file : take.files) {
        for (const MidiEvent& e : file) {
            if (e.data2 != 0) {
                ons.emplace_back(e.tick, e.data1);
            }
        }
    }
    std::sort(ons.begin(), ons.end());
    return ons;
}

TEST(Feel, NoBlendSoundsTheGroupsOfAStepWhereTheFourMicFilesDo)
{
    // Kick, snare and hi-hats only: then each 4-mic file holds one group.
    const GrooveParams params = kHumanised;
    RunSettings settings = settingsFor(OutputMode::OneFile, 140);
    settings.choices.feel.separate = true;
    const Take alone = render(settings, params, 5, 8, true);
    settings.mode = OutputMode::FourMic;
    settings.choices.feel.separate = false;
    const Take stems = render(settings, params, 5, 8, true);
    EXPECT_EQ(noteOns(alone), noteOns(stems));
    // Blended, the one-file take differs: the test sees what it claims.
    settings.mode = OutputMode::OneFile;
    EXPECT_NE(noteOns(render(settings, params, 5, 8, true)), noteOns(stems));
}

TEST(Feel, DriftKeepsEveryNoteInItsOwnStep)
{
    for (const Grid grid : {Grid::Straight, Grid::Shuffle}) {
        RunSettings settings = settingsFor(OutputMode::OneFile, 255, grid);
        settings.choices.feel.driftMs = kMaxDriftMs;
        GrooveParams params = kHumanised;
        params.kickJitter = params.snareJitter = params.cymbalJitter = 60;
        params.kickOffset = 60;
        const Take take = render(settings, params, 9, 32);
        const RunPlan& plan = *take.plan;
        ASSERT_TRUE(plan.drifting);
        const int stepTicks = stepTicksOf(grid);
        auto startOf = [&](std::size_t step) { return static_cast<std::int64_t>(step) * stepTicks + plan.start[step]; };
        bool moved = false;
        for (std::size_t i = 0; i < static_cast<std::size_t>(plan.stepCount); ++i) {
            const std::int64_t length = startOf(i + 1) - startOf(i);
            EXPECT_LE(std::abs(length - stepTicks), 8) << "step " << i;
            moved = moved || plan.start[i] != 0;
        }
        EXPECT_TRUE(moved);
        // Each step's notes in step order: the k-th note-on of a voice is its k-th step.
        std::map<int, std::vector<std::uint32_t>> byNote;
        for (const MidiEvent& e : take.files[0]) {
            if (e.data2 != 0) {
                byNote[e.data1].push_back(e.tick);
            }
        }
        auto table = std::make_unique<PatternTable>();
        buildGroove(*table, 32);
        for (const Voice voice : {Voice::Kick, Voice::Snare, Voice::ClosedHiHat}) {
            std::size_t k = 0;
            for (std::size_t i = 0; i < static_cast<std::size_t>(plan.stepCount); ++i) {
                if (table->steps[i][voiceIndex(voice)] == 0) {
                    continue;
                }
                ASSERT_LT(k, byNote[noteOf(voice)].size());
                const std::uint32_t tick = byNote[noteOf(voice)][k++];
                EXPECT_GE(tick, startOf(i)) << "step " << i;
                EXPECT_LT(tick, startOf(i + 1)) << "step " << i;
            }
        }
    }
}

TEST(Feel, TheSameSeedGivesTheSameTakeWithEveryOption)
{
    FeelOptions natural;
    natural.natural = true;
    FeelOptions drift;
    drift.driftMs = 6.5;
    FeelOptions all;
    all.onGrid = all.separate = true;
    all.driftMs = 3;
    for (const FeelOptions& feel : {natural, drift, all}) {
        for (const OutputMode mode : {OutputMode::OneFile, OutputMode::FourMic}) {
            RunSettings settings = settingsFor(mode, 96);
            settings.choices.feel = feel;
            const Take a = render(settings, kHumanised, 1234);
            const Take b = render(settings, kHumanised, 1234);
            const Take c = render(settings, kHumanised, 1235);
            EXPECT_EQ(a.bytes, b.bytes);
            EXPECT_NE(a.bytes, c.bytes);
        }
    }
}

// The note-ons of a take's first file: tick, note and velocity.
std::vector<MidiEvent> firstFileNoteOns(const Take& take)
{
    std::vector<MidiEvent> ons;
    for (const MidiEvent& e : take.files[0]) {
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
            ons.push_back(e);
        }
    }
    return ons;
}

// --amount keeps a share of what the feel adds: 100% is the take as
// without it, 0% the grid and the typed levels, as a preset of nothing
// plays them; at 50% the notes sit about half as far from the grid, and
// timing alone leaves the velocities as they were, but for a natural
// take's drift, which is whole ticks.
TEST(Feel, AnAmountKeepsAShareOfWhatTheFeelAdds)
{
    FeelOptions plain;
    FeelOptions natural;
    natural.natural = true;
    for (const FeelOptions& feel : {plain, natural}) {
        for (const OutputMode mode : {OutputMode::OneFile, OutputMode::FourMic}) {
            SCOPED_TRACE(std::string(feel.natural ? "natural" : "plain") +
                         (mode == OutputMode::FourMic ? ", 4-mic" : ", one file"));
            RunSettings settings = settingsFor(mode, 110);
            settings.choices.feel = feel;
            const Take full = render(settings, kHumanised, 77, 16);
            settings.choices.feel.amount = {1, 1};
            EXPECT_EQ(render(settings, kHumanised, 77, 16).bytes, full.bytes);
            settings.choices.feel.amount = {0, 0};
            RunSettings nothing = settingsFor(mode, 110);
            EXPECT_EQ(render(settings, kHumanised, 77, 16).bytes, render(nothing, GrooveParams{}, 77, 16).bytes);
            settings.choices.feel.amount = {0.5, 1};
            const Take half = render(settings, kHumanised, 77, 16);
            // Each key's notes in their order: steps keep theirs, notes of a step need not.
            std::map<int, std::vector<MidiEvent>> a;
            std::map<int, std::vector<MidiEvent>> b;
            for (const MidiEvent& e : firstFileNoteOns(full)) {
                a[e.data1].push_back(e);
            }
            for (const MidiEvent& e : firstFileNoteOns(half)) {
                b[e.data1].push_back(e);
            }
            double fullMoved = 0;
            double halfMoved = 0;
            for (const auto& [key, notes] : a) {
                ASSERT_EQ(notes.size(), b[key].size());
                for (std::size_t k = 0; k < notes.size(); ++k) {
                    // The drift's whole-tick starts round a little otherwise, which a velocity follows.
                    EXPECT_LE(std::abs(notes[k].data2 - b[key][k].data2), feel.natural ? 1 : 0)
                        << "key " << key << ": timing alone keeps the velocity";
                }
            }
            const Take none = render(nothing, GrooveParams{}, 77, 16);
            std::map<int, std::vector<MidiEvent>> grid;
            for (const MidiEvent& e : firstFileNoteOns(none)) {
                grid[e.data1].push_back(e);
            }
            for (const auto& [key, notes] : grid) {
                for (std::size_t k = 0; k < notes.size(); ++k) {
                    fullMoved += std::abs(static_cast<double>(a[key][k].tick) - notes[k].tick);
                    halfMoved += std::abs(static_cast<double>(b[key][k].tick) - notes[k].tick);
                }
            }
            EXPECT_GT(fullMoved, 0);
            EXPECT_NEAR(halfMoved / fullMoved, 0.5, 0.12);
        }
    }
}

// --swing moves each "&" to the share of its beat given, its sixteenths
// halfway into each half; --swing-sixteenths each second sixteenth within
// its eighth. On a take of no feel the notes land there exactly; with a
// feel, the take is moved onto the swung grid as onto the straight one.
TEST(Feel, SwingMovesTheStepsOfTheStraightGrid)
{
    // The closed hi-hat on every sixteenth, the kick on every beat.
    auto table = std::make_unique<PatternTable>();
    table->stepCount = 64;
    for (int i = 0; i < table->stepCount; ++i) {
        StepLevels& levels = table->steps[static_cast<std::size_t>(i)];
        levels.fill(0);
        levels[voiceIndex(Voice::ClosedHiHat)] = 5;
        levels[voiceIndex(Voice::Kick)] = i % 4 == 0 ? 8 : 0;
    }
    const struct {
        Swing swing;
        std::uint32_t moved[4]; // ticks, by place in the beat
    } cases[] = {
        {{66.7, SwingOf::Eighths}, {0, 40, 80, 40}},
        {{75, SwingOf::Eighths}, {0, 60, 120, 60}},
        {{60, SwingOf::Sixteenths}, {0, 24, 0, 24}},
    };
    for (const auto& c : cases) {
        for (const OutputMode mode : {OutputMode::OneFile, OutputMode::FourMic}) {
            SCOPED_TRACE(std::to_string(c.swing.percent) + (mode == OutputMode::FourMic ? ", 4-mic" : ""));
            RunSettings settings = settingsFor(mode, 100);
            settings.choices.feel.swing = c.swing;
            const Take take = renderTable(settings, GrooveParams{}, 5, *table);
            std::vector<std::uint32_t> hats;
            for (const auto& file : take.files) {
                for (const MidiEvent& e : file) {
                    if ((e.status & 0xF0) == 0x90 && e.data2 > 0 && e.data1 == 42) {
                        hats.push_back(e.tick);
                    }
                }
            }
            ASSERT_EQ(hats.size(), 64u);
            for (std::uint32_t i = 0; i < 64; ++i) {
                EXPECT_EQ(hats[i], 120 * i + c.moved[i % 4]) << "step " << i;
            }
            // With a feel, the take goes onto the swung grid as onto the straight one,
            // but for the notes a shortened step cannot hold.
            settings.choices.feel.natural = true;
            const Take swung = renderTable(settings, kHumanised, 9, *table);
            settings.choices.feel.swing = Swing{};
            const Take straight = renderTable(settings, kHumanised, 9, *table);
            EXPECT_NEAR(swung.plan->shiftTicks, straight.plan->shiftTicks, 1);
        }
    }
}

// Without the options the take is as it always was, even where the options'
// own records are left set to their defaults by hand.
TEST(Feel, NoOptionLeavesTheTakeAsItWas)
{
    RunSettings settings = settingsFor(OutputMode::FourMic, 150);
    const Take before = render(settings, kHumanised, 42);
    settings.choices.feel = FeelOptions{};
    settings.choices.feel.driftMs = 0;
    const Take zeroDrift = render(settings, kHumanised, 42);
    EXPECT_EQ(before.bytes, zeroDrift.bytes);
    EXPECT_FALSE(zeroDrift.plan->drifting);
}

// --natural's robust spread of a jitter range is the figure sixty halvings
// of [0, 238] find from the share of the folded jitters below a point, as
// takes have always been made with, at every tempo and range; it is only
// found without doing them.
TEST(Feel, TheNaturalSpreadIsTheHalvingsFigureAtEveryTempoAndRange)
{
    int differ = 0;
    for (int tempo = kMinTempo; tempo <= kMaxTempo; ++tempo) {
        const JitterCurve curve = makeJitterCurve(tempo);
        for (int range = 0; range <= kMaxJitterRange; ++range) {
            auto share = [&](double m) {
                double within = 0;
                for (int d = -range; d <= range; ++d) {
                    const double j = std::abs(jitterOf(curve, d));
                    within += j == 0 ? std::min(1.0, 2 * m) : std::clamp(m - (j - 0.5), 0.0, 1.0);
                }
                return within / (2 * range + 1);
            };
            double low = 0;
            double high = 2 * kMaxOffset;
            for (int i = 0; i < 60; ++i) {
                const double m = (low + high) / 2;
                (share(m) < 0.5 ? low : high) = m;
            }
            differ += robustJitterSpread(curve, range) == 1.4826 * (low + high) / 2 ? 0 : 1;
        }
    }
    EXPECT_EQ(differ, 0) << "of " << (kMaxTempo - kMinTempo + 1) * (kMaxJitterRange + 1);
}

} // namespace
} // namespace tokka

// A song's ghost notes are its snare notes' softest third, where that third
// is softer than their middle: the bound by velocity, from the snare's notes
// alone.
TEST(Feel, ASongsGhostNotesAreItsSnaresSoftestThird)
{
    constexpr std::uint8_t kSnare = 38;
    constexpr std::uint8_t kHat = 42;
    const struct {
        std::vector<int> snare;
        std::vector<int> others;
        int most;
    } cases[] = {
        {{10, 10, 10, 50, 50, 50, 90, 90, 90}, {}, 10},
        {{90, 50, 10, 90, 10, 50, 10, 90, 50}, {1, 1, 1, 1}, 10}, // in any order, a hat's softer notes apart
        {{5, 5, 100, 100}, {}, 5},
        {{5, 100, 100, 100}, {}, -1}, // the softest third is the middle
        {{80, 80, 80}, {}, -1},
        {{1, 127}, {1, 1, 1}, -1}, // fewer than three
        {{20, 30, 40, 50, 60, 70, 80}, {}, 40},
    };
    for (const auto& c : cases) {
        tokka::MidiRecord record;
        std::uint64_t tick = 0;
        for (const int v : c.snare) {
            record.notes.push_back({tick += 120, 60, 0, tokka::kNoOff, kSnare, static_cast<std::uint8_t>(v), 0, 0});
        }
        for (const int v : c.others) {
            record.notes.push_back({tick += 120, 60, 0, tokka::kNoOff, kHat, static_cast<std::uint8_t>(v), 0, 0});
        }
        EXPECT_EQ(tokka::ghostVelocityMost(record), c.most) << ::testing::PrintToString(c.snare);
    }
}
