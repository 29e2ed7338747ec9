// A preset learned from a played part: performances made with known group
// means and spreads, learned, and the learned values' own 4-mic takes
// measured from their files, which must sit and spread as the drummer did.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include "console/take_feel.h"
#include "groove/learn.h"
#include "groove/measure.h"
#include "groove/render.h"
#include "input/midi_pattern.h"
#include "input/preset.h"
#include "smf_builder.h"
#include "support.h"

namespace tokka {
namespace {

using test::Bytes;
using test::MidiEvent;

// A long part, so that the drummer's figures are near the ones meant; an
// empty bar first, so that an early first note has room.
constexpr int kLeadSteps = 24;
constexpr int kSteps = kLeadSteps + 3000;

// Where each group of the drummer sits (ms, negative: early) and how widely
// its notes spread about that, with the kick and snare on the "&"
// sixteenths that much later again.
struct Drummer {
    int tempo;
    std::array<double, kGroupCount> mean;
    std::array<double, kGroupCount> spread;
    double andShift = 0;
    bool funk = false; // the kick and snare on the "&" as well as on the beat
    Grid grid = Grid::Straight;
};

// How a drummer shows in a test's name and its failures.
void PrintTo(const Drummer& d, std::ostream* os)
{
    *os << d.tempo << " BPM" << (d.funk ? ", funk" : "") << (d.grid == Grid::Shuffle ? ", shuffle" : "") << ", means "
        << d.mean[0] << "/" << d.mean[1] << "/" << d.mean[2] << " ms, spreads " << d.spread[0] << "/" << d.spread[1]
        << "/" << d.spread[2] << " ms";
}

// Whether the voice plays in step i of the part: a bar is 16 steps, or on a
// shuffle grid 24, with the hi-hats on the swung eighths.
bool plays(const Drummer& d, Voice voice, int i)
{
    if (d.grid == Grid::Shuffle) {
        const int s = i % 24;
        return voice == Voice::ClosedHiHat ? s % 6 == 0 || s % 6 == 4
               : voice == Voice::Kick      ? s == 0 || s == 10 || s == 12
               : voice == Voice::Snare     ? s == 6 || s == 18
                                           : false;
    }
    const int s = i % 16;
    const bool funk = d.funk;
    switch (voice) {
    case Voice::ClosedHiHat:
        return s % 2 == 0;
    case Voice::Kick:
        return funk ? s == 0 || s == 6 || s == 10 : s == 0 || s == 8 || s == 10;
    case Voice::Snare:
        return funk ? s == 4 || s == 12 || s == 14 : s == 4 || s == 12;
    default:
        return false;
    }
}

constexpr Voice kPlayed[] = {Voice::Kick, Voice::Snare, Voice::ClosedHiHat};

// Where the drummer means a note of the voice in step i to sound, in ms.
double meantOffset(const Drummer& d, Voice voice, int i)
{
    const std::size_t g = groupOf(voice);
    return d.mean[g] + (g != kCymbalGroup && d.grid == Grid::Straight && i % 4 == 2 ? d.andShift : 0);
}

void buildPattern(PatternTable& table, const Drummer& d)
{
    table.stepCount = kSteps;
    for (int i = 0; i < table.stepCount; ++i) {
        StepLevels& levels = table.steps[static_cast<std::size_t>(i)];
        levels.fill(0);
        for (const Voice v : kPlayed) {
            levels[voiceIndex(v)] = i >= kLeadSteps && plays(d, v, i) ? 6 : 0;
        }
    }
}

// The drummer's take of steps steps at 480 ticks a quarter: velocities
// about an accent of their place in the bar with a standard deviation of 3.
Performance perform(const Drummer& d, std::uint32_t seed, int steps = kSteps)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> unit(0, 1);
    Performance p;
    p.tempo = d.tempo;
    const double tickMs = 60000.0 / d.tempo / 480;
    const int stepTicks = stepTicksOf(d.grid);
    for (int i = kLeadSteps; i < steps; ++i) {
        for (const Voice v : kPlayed) {
            if (!plays(d, v, i)) {
                continue;
            }
            const double ms = meantOffset(d, v, i) + d.spread[groupOf(v)] * unit(random);
            const double accent = i % 4 == 0 ? 100 : 80;
            p.notes.push_back({static_cast<std::uint64_t>(std::lround(i * stepTicks + ms / tickMs)), v,
                               std::clamp(static_cast<int>(std::lround(accent + 3 * unit(random))), 1, 127)});
        }
    }
    return p;
}

// Each group's notes in the files of takes of the part with these values:
// the k-th note-on of a file is the k-th step its group plays.
std::array<std::vector<TimedNote>, kGroupCount> takesOf(const Drummer& d, const LearnedPreset& learned)
{
    auto table = std::make_unique<PatternTable>();
    buildPattern(*table, d);
    RunSettings settings;
    settings.mode = OutputMode::FourMic;
    settings.tempo = d.tempo;
    settings.grid = d.grid;
    settings.choices.feel.onGrid = learned.onGrid;
    const double tickMs = 60000.0 / d.tempo / kTicksPerQuarterNote;
    std::array<std::vector<TimedNote>, kGroupCount> groups;
    for (std::uint32_t seed = 101; seed <= 104; ++seed) {
        auto plan = std::make_unique<RunPlan>();
        auto files = std::make_unique<RunFiles>();
        settings.feel = dialogueFeel(settings);
        renderRun(settings, learned.params, *table, seed, *plan, *files);
        EXPECT_EQ(files->count, 3u);
        for (std::size_t g = 0; g < kGroupCount && g < files->count; ++g) {
            std::string error;
            const auto midi = test::readMidi(test::contents(files->byPass[g]), error);
            EXPECT_TRUE(midi.has_value()) << error;
            std::vector<std::uint32_t> ons;
            for (const MidiEvent& e : midi ? midi->drumEvents : std::vector<MidiEvent>{}) {
                if ((e.status & 0xF0) == 0x90 && e.data2 != 0) {
                    ons.push_back(e.tick);
                }
            }
            std::sort(ons.begin(), ons.end());
            std::size_t k = 0;
            for (int i = 0; i < table->stepCount; ++i) {
                if (table->steps[static_cast<std::size_t>(i)][voiceIndex(kPlayed[g])] == 0) {
                    continue;
                }
                EXPECT_LT(k, ons.size());
                if (k < ons.size()) {
                    groups[g].push_back({i, (static_cast<double>(ons[k++]) - i * stepTicksOf(d.grid)) * tickMs});
                }
            }
        }
    }
    return groups;
}

void expectTakesPlayAsTheDrummer(const Drummer& d, const LearnedPreset& learned)
{
    const auto groups = takesOf(d, learned);
    const double tickMs = 60000.0 / d.tempo / kTicksPerQuarterNote;
    // With --on-grid the take's hi-hats sit on the grid, the others as far from them as the drummer's.
    const double moved = learned.onGrid ? d.mean[kCymbalGroup] : 0;
    std::vector<TimedNote> leading;
    std::vector<TimedNote> meantLeading;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        std::vector<double> offsets;
        std::vector<double> meant;
        for (const TimedNote& n : groups[g]) {
            offsets.push_back(n.offset);
            meant.push_back(meantOffset(d, kPlayed[g], n.step) - moved);
            if (g != kCymbalGroup) {
                leading.push_back(n);
                meantLeading.push_back({n.step, meant.back()});
            }
        }
        EXPECT_NEAR(meanOf(offsets), meanOf(meant), 2.0);
        EXPECT_NEAR(localRobustSpread(groups[g], tickMs, barStepsOf(d.grid)), d.spread[g], 0.2 * d.spread[g]);
    }
    if (d.funk) {
        EXPECT_NEAR(andShift(leading), andShift(meantLeading), 2.0);
    }
}

// Each drummer learned in a test of its own, so that they run side by side.
struct LearnedDrummer : ::testing::TestWithParam<Drummer> {};

TEST_P(LearnedDrummer, TakesSitAndSpreadAsTheDrummer)
{
    const Drummer& d = GetParam();
    LearnedPreset learned;
    ASSERT_TRUE(learnPreset(perform(d, static_cast<std::uint32_t>(d.tempo)), d.grid, learned)) << learned.detail;
    EXPECT_FALSE(learned.onGrid);
    // The velocities spread about their accents with a standard deviation
    // of 3, as +-5 does (sqrt(5 x 6 / 3)); +-4 and +-6 are 2.6 and 3.7, which
    // a part's own draws can come nearer to.
    EXPECT_NEAR(learned.params.velocityJitter, 5, 1);
    expectTakesPlayAsTheDrummer(d, learned);
}

INSTANTIATE_TEST_SUITE_P(
    LearnPreset, LearnedDrummer,
    ::testing::Values(Drummer{80, {30, 27, 33}, {13, 10, 11}}, Drummer{120, {30, 27, 33}, {13, 10, 11}},
                      Drummer{180, {30, 27, 33}, {13, 10, 11}}, Drummer{121, {12, 20, 8}, {6, 8, 4}},
                      Drummer{100, {18, 22, 15}, {9, 7, 8}, 9, true},
                      Drummer{90, {25, 30, 20}, {10, 8, 9}, 0, false, Grid::Shuffle}),
    [](const ::testing::TestParamInfo<Drummer>& param) {
        const Drummer& d = param.param;
        return std::to_string(d.tempo) + "Bpm" + (d.funk ? "Funk" : "") + (d.grid == Grid::Shuffle ? "Shuffle" : "");
    });

TEST(LearnPreset, AGroupAheadOfTheGridIsLearnedForTakesMovedOntoIt)
{
    // The hi-hats 10 ms early: no offset can put them there, and --on-grid
    // keeps the others as far behind them as the drummer had them.
    const Drummer d = {120, {5, 20, -10}, {7, 6, 5}};
    LearnedPreset learned;
    ASSERT_TRUE(learnPreset(perform(d, 7), Grid::Straight, learned)) << learned.detail;
    EXPECT_TRUE(learned.onGrid);
    expectTakesPlayAsTheDrummer(d, learned);
}

// Without cymbals, --on-grid moves a take by its kicks: the learner must
// measure its takes by the same rule, or it learns values whose takes
// come out too early by the kicks' mean.
TEST(LearnPreset, ATakeWithoutCymbalsIsMovedOntoTheGridByItsKicks)
{
    std::mt19937 random(5);
    std::normal_distribution<double> unit(0, 1);
    Performance p;
    const double tickMs = 60000.0 / p.tempo / 480;
    for (int i = kLeadSteps; i < 2000; i += 4) {
        const Voice v = i % 8 == 0 ? Voice::Kick : Voice::Snare;
        const double ms = (v == Voice::Kick ? -10.0 : 10.0) + 3 * unit(random);
        p.notes.push_back({static_cast<std::uint64_t>(std::lround(i * 120 + ms / tickMs)), v, 90});
    }
    LearnedPreset learned;
    ASSERT_TRUE(learnPreset(p, Grid::Straight, learned)) << learned.detail;
    ASSERT_TRUE(learned.onGrid);
    auto table = std::make_unique<PatternTable>();
    table->stepCount = 2000;
    for (int i = 0; i < table->stepCount; ++i) {
        StepLevels& levels = table->steps[static_cast<std::size_t>(i)];
        levels.fill(0);
        if (i >= kLeadSteps && i % 4 == 0) {
            levels[voiceIndex(i % 8 == 0 ? Voice::Kick : Voice::Snare)] = 6;
        }
    }
    RunSettings settings;
    settings.mode = OutputMode::FourMic;
    settings.choices.feel.onGrid = true;
    auto plan = std::make_unique<RunPlan>();
    auto files = std::make_unique<RunFiles>();
    settings.feel = dialogueFeel(settings);
    renderRun(settings, learned.params, *table, 11, *plan, *files);
    // The kick file's notes sit on the grid on average, the snares 20 ms behind.
    for (const auto& [file, meant] : {std::pair<std::size_t, double>{0, 0.0}, {1, 20.0}}) {
        std::string error;
        const auto midi = test::readMidi(test::contents(files->byPass[file]), error);
        ASSERT_TRUE(midi.has_value()) << error;
        std::vector<double> offsets;
        for (const MidiEvent& e : midi->drumEvents) {
            if ((e.status & 0xF0) == 0x90 && e.data2 != 0) {
                const double grid = std::round(e.tick / 480.0 * 4) * 120;
                offsets.push_back((e.tick - grid) * 60000.0 / 120 / kTicksPerQuarterNote);
            }
        }
        EXPECT_NEAR(meanOf(offsets), meant, 2.0) << "file " << file;
    }
}

TEST(LearnPreset, NothingToLearnIsSaid)
{
    Performance empty;
    LearnedPreset learned;
    EXPECT_FALSE(learnPreset(empty, Grid::Straight, learned));
    EXPECT_EQ(learned.detail, "no drum notes to learn from");
    Performance tooLong;
    tooLong.notes.push_back({static_cast<std::uint64_t>(kMaxSteps) * 120 + 5, Voice::Kick, 90});
    EXPECT_FALSE(learnPreset(tooLong, Grid::Straight, learned));
    EXPECT_EQ(learned.detail, "more than 4096 steps");
}

// tokka --learn-preset FILE in dir, with time for a sanitized build under load.
test::ProcessResult learnThroughTheBinary(const std::string& dir, const std::string& file,
                                          const std::vector<std::string>& more = {})
{
    test::ProcessSpec s;
    s.dir = dir;
    s.args = {"--learn-preset", file};
    s.args.insert(s.args.end(), more.begin(), more.end());
    s.timeoutSeconds = 600;
    return test::runProcess(s);
}

TEST(LearnPreset, TheLineIsAPresetFileTheDialogueTakes)
{
    test::TempDir temp;
    // A short part: the learning itself is measured above, and a sanitized build is slow at it.
    const Drummer d = {120, {30, 27, 33}, {13, 10, 11}};
    constexpr int steps = kLeadSteps + 400;
    const test::Bytes bytes = test::smf::fileOf(perform(d, 3, steps));
    test::writeFile(temp.path + "/played.midi", std::string(bytes.begin(), bytes.end()));
    const test::ProcessResult learned = learnThroughTheBinary(temp.path, "played.midi");
    ASSERT_EQ(learned.status, 0) << learned.err;
    // One line of ten values on standard output; the figures as comments on standard error.
    ASSERT_EQ(std::count(learned.out.begin(), learned.out.end(), '\n'), 1) << learned.out;
    GrooveParams params;
    std::string detail;
    std::vector<std::string> notes;
    EXPECT_TRUE(readPreset(learned.out, "TOKKA1.DAT", Grid::Straight, params, detail, notes)) << detail;
    EXPECT_TRUE(notes.empty());
    // The part runs to the hi-hat in its last but one step.
    EXPECT_NE(learned.err.find("# learned from played.midi: " + std::to_string(steps - 1) + " steps at 120 BPM\n"),
              std::string::npos)
        << learned.err;
    std::istringstream comments(learned.err);
    for (std::string line; std::getline(comments, line);) {
        EXPECT_EQ(line.rfind("# ", 0), 0u) << line;
    }
    // -q keeps the line and silences the comments.
    const test::ProcessResult quiet = learnThroughTheBinary(temp.path, "played.midi", {"-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, learned.out);
    EXPECT_EQ(quiet.err, "");
    // The same part as the pattern of a 4-mic run with the line as preset 1.
    test::writeFile(temp.path + "/TOKKA1.DAT", learned.out);
    const test::RunResult run = test::runBinary(temp.path, "played.midi\n1\nk.mid\ns.mid\no.mid\n0\n1\n120\n");
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"k.mid", "s.mid", "o.mid"}) {
        std::string error;
        EXPECT_TRUE(test::readMidi(test::readBytes(temp.path + "/" + name), error).has_value()) << name << error;
    }
}

// A dense part for the learner: every sixteenth a hi-hat, the kick and
// snare of a rock groove with ghost notes and a tom fill every four bars,
// each note off its step by about a drummer's spread. Drawn with the
// standard's own generator and a normal of our own, so that the part is the
// same with every library.
Performance densePart(int tempo, std::uint32_t seed, int steps)
{
    std::mt19937 random(seed);
    auto uniform = [&random] { return (static_cast<double>(random()) + 0.5) / 4294967296.0; };
    auto normal = [&] { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * 3.14159265358979 * uniform()); };
    Performance p;
    p.tempo = tempo;
    const double ticksPerMs = 480.0 * tempo / 60000;
    const Voice toms[] = {Voice::FloorTom, Voice::LowTom, Voice::HighMidTom};
    for (int i = 0; i < steps; ++i) {
        const int s = i % 16;
        std::vector<std::pair<Voice, int>> hits = {{Voice::ClosedHiHat, s % 4 == 0 ? 90 : 70}};
        if (s == 0 || s == 8 || s == 10) {
            hits.emplace_back(Voice::Kick, 100);
        }
        if (s == 4 || s == 12) {
            hits.emplace_back(Voice::Snare, 110);
        } else if (s % 2 == 1 && uniform() < 0.3) {
            hits.emplace_back(Voice::Snare, 28);
        }
        if (i % 64 >= 60) {
            hits.emplace_back(toms[random() % 3], 90);
        }
        for (const auto& [voice, velocity] : hits) {
            const double spreadMs = voice == Voice::Kick ? 13 : voice == Voice::Snare ? 10 : 9;
            const double tick = std::max(0.0, i * 120.0 + 20 + normal() * spreadMs * ticksPerMs);
            p.notes.push_back({static_cast<std::uint64_t>(std::lround(tick)), voice,
                               std::clamp(velocity + static_cast<int>(random() % 13) - 6, 1, 127)});
        }
    }
    std::stable_sort(p.notes.begin(), p.notes.end(),
                     [](const PlayedNote& a, const PlayedNote& b) { return a.tick < b.tick; });
    return p;
}

// What a part is learned as stays what it was: the line each of these
// parts gave before the learner was made fast.
TEST(LearnPreset, EachPartIsLearnedAsBefore)
{
    test::TempDir temp;
    const struct {
        const char* name;
        std::string file; // a shipped file, or empty for the dense part
        int tempo;
        std::uint32_t seed;
        int steps;
        bool shuffle;
        const char* line;
    } cases[] = {
        {"the shipped take", TOKKA_SOURCE_DIR "/examples/played.midi", 0, 0, 0, false, "4,14,17,18,16,11,19,0,0,0"},
        {"the shipped take on the shuffle grid", TOKKA_SOURCE_DIR "/examples/played.midi", 0, 0, 0, true,
         "4,21,26,28,22,16,26,0,0,0"},
        {"the shipped drum part, quantised", TOKKA_SOURCE_DIR "/examples/drums.midi", 0, 0, 0, false,
         "0,0,0,0,0,0,0,0,0,0"},
        {"a dense part at 90 BPM", "", 90, 1, 1024, false, "6,20,22,20,21,20,20,0,0,0"},
        {"a dense part at 120 BPM, the longest", "", 120, 2, 4096, false, "6,20,27,20,20,20,20,0,0,0"},
        {"a dense part at 160 BPM", "", 160, 3, 2048, false, "6,21,25,20,19,20,19,0,0,-2"},
        {"a dense part at 120 BPM on the shuffle grid", "", 120, 4, 2048, true, "6,30,31,32,23,31,22,0,0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.file;
        if (file.empty()) {
            const Bytes bytes = test::smf::fileOf(densePart(c.tempo, c.seed, c.steps));
            file = temp.path + "/dense.mid";
            test::writeFile(file, std::string(bytes.begin(), bytes.end()));
        }
        std::vector<std::string> more = {"-q"};
        if (c.shuffle) {
            more.emplace_back("--shuffle");
        }
        const test::ProcessResult r = learnThroughTheBinary(temp.path, file, more);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.line) + "\n");
    }
}

// A part the groove learner would refuse is still learned, with a line that
// says what the values are worth; a played take gets none.
TEST(LearnPreset, APartWithNoFeelToLearnIsSaid)
{
    test::TempDir temp;
    const test::ProcessResult quantised =
        learnThroughTheBinary(temp.path, TOKKA_SOURCE_DIR "/examples/drums.midi", {"-q"});
    EXPECT_EQ(quantised.status, 0);
    EXPECT_EQ(quantised.out, "0,0,0,0,0,0,0,0,0,0\n");
    EXPECT_NE(quantised.err.find(": the part is quantised: every note sits on the grid"), std::string::npos)
        << quantised.err;
    const test::ProcessResult played =
        learnThroughTheBinary(temp.path, TOKKA_SOURCE_DIR "/examples/played.midi", {"-q"});
    EXPECT_EQ(played.status, 0);
    EXPECT_EQ(played.err, "");
}

TEST(LearnPreset, TheShippedTakeGivesTheFiguresItWasMadeWith)
{
    // examples/played.midi: 64 bars at 96 BPM, the kick group 18 ms behind
    // the grid, the snare 24 and the hi-hats 14, spread by 9, 7 and 8 ms.
    test::TempDir temp;
    const test::ProcessResult r = learnThroughTheBinary(temp.path, TOKKA_SOURCE_DIR "/examples/played.midi");
    ASSERT_EQ(r.status, 0) << r.err;
    const struct {
        const char* group;
        double mean;
    } groups[] = {{"kick group", 18}, {"snare group", 24}, {"hi-hat and ride", 14}};
    for (const auto& g : groups) {
        const std::string head = std::string("# ") + g.group + ": the part ";
        const std::size_t at = r.err.find(head);
        ASSERT_NE(at, std::string::npos) << r.err;
        const double mean = std::stod(r.err.substr(at + head.size()));
        EXPECT_NEAR(mean, g.mean, 1.0) << g.group;
    }
}

// Each note is measured through the tempo in force at it: a hi-hat 10 ms
// late throughout is 10 ms late on both sides of a halving of the tempo.
TEST(LearnPreset, NotesAreMeasuredAtTheTempoInForce)
{
    MidiRecord record;
    record.division = 480;
    const std::uint64_t change = std::uint64_t{32} * 16 * 120; // after 32 bars
    record.tempos = {{0, 500000}, {change, 1000000}};
    Performance take;
    take.tempo = 120;
    std::mt19937 random(4);
    std::normal_distribution<double> jitter(0, 3);
    for (int step = 0; step < 64 * 16; step += 2) {
        const auto grid = static_cast<std::uint64_t>(step) * 120;
        const double msPerTick = (grid < change ? 500.0 : 1000.0) / 480;
        const auto late = static_cast<std::uint64_t>(std::lround((10 + jitter(random)) / msPerTick));
        take.notes.push_back({grid + late, Voice::ClosedHiHat, 80});
    }
    LearnedPreset learned;
    ASSERT_TRUE(learnPreset(take, Grid::Straight, learned, &record)) << learned.detail;
    EXPECT_NEAR(learned.played.groups[kCymbalGroup].mean, 10, 0.5);
    ASSERT_TRUE(learnPreset(take, Grid::Straight, learned));
    EXPECT_NEAR(learned.played.groups[kCymbalGroup].mean, 7.5, 0.5) << "at the first note's tempo throughout";
}

// A take with memory and limbs that go together is played closer by
// --natural; one of independent jitter by the unblended takes the values
// are learned for. The line is the same either way.
TEST(LearnPreset, TheWayToPlayTheLineIsTheOneCloserToThePart)
{
    test::TempDir temp;
    const struct {
        const char* take;
        const char* advice;
    } cases[] = {
        {TOKKA_SOURCE_DIR "/examples/take.midi", "# play the line with --natural: its takes come closer to the part\n"},
        {TOKKA_SOURCE_DIR "/examples/played.midi",
         "# play the line with --no-blend (or as a 4-mic set): its takes come closer to the part\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.take);
        const test::ProcessResult r = learnThroughTheBinary(temp.path, c.take);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("#   --natural: "), std::string::npos) << r.err;
        EXPECT_EQ(learnThroughTheBinary(temp.path, c.take, {"-q"}).out, r.out);
    }
}

TEST(LearnPreset, AFileWithNothingToLearnFromIsRefused)
{
    test::TempDir temp;
    test::writeFile(temp.path + "/p.txt", "5,7,0,0,0,0,0,0,0,0,0,0\n");
    std::filesystem::create_directory(temp.path + "/folder");
    using namespace test::smf;
    Smf silent;
    silent.tracks.push_back(Track().at(0, hit(36, 90, 0)).at(60, hit(36, 0, 0)).end().bytes);
    const Bytes bytes = bytesOf(silent);
    test::writeFile(temp.path + "/ch1.mid", std::string(bytes.begin(), bytes.end()));
    // One note more than a note of every voice in every step of the longest pattern.
    Track crowded;
    for (std::size_t i = 0; i <= kMostPlayedNotes; ++i) {
        crowded.at(i % 4 == 0 ? 1 : 0, hit(42, 80));
    }
    Smf many;
    many.tracks.push_back(crowded.end().bytes);
    const Bytes manyBytes = bytesOf(many);
    test::writeFile(temp.path + "/many.mid", std::string(manyBytes.begin(), manyBytes.end()));
    const struct {
        const char* file;
        std::string err;
    } cases[] = {
        {"p.txt", "tokka: p.txt: not a Standard MIDI File (it does not begin with MThd)\n"},
        {"none.mid", "tokka: cannot open 'none.mid': No such file or directory\n"},
        {"folder", "tokka: cannot read 'folder': Is a directory\n"},
        {"many.mid", "tokka: many.mid: more than 49152 drum notes to learn from\n"},
        {"ch1.mid",
         "tokka: ch1.mid: no drum notes on channel 10; it has notes on channel 1 (--drum-channel N reads another)\n"},
    };
    for (const auto& c : cases) {
        const test::RunResult r = test::runBinary(temp.path, "", {"--learn-preset", c.file});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
} // namespace tokka
