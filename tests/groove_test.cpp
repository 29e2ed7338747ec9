// Whole grooves through the binary, read back by an independent reader: every
// note on its step, offsets where the settings put them, exact step lengths,
// and the three 4-mic files together holding the single file's notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "console/take_feel.h"
#include "groove/random.h"
#include "groove/render.h"
#include "groove/timing.h"
#include "input/pattern_text.h"
#include "prompts.h"
#include "real_reader.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;

constexpr std::uint32_t kFixedSeed = 1767225600; // 2026-01-01 00:00:00 in calendar seconds

// Pattern columns' notes and groups: the program's table, which the voice
// table's own test pins.
int noteAt(int column) { return kVoiceNotes[static_cast<std::size_t>(column)]; }
enum Group { K, S, C };
Group groupAt(int column) { return static_cast<Group>(groupOf(voiceOfColumn(column + 1))); }
static_assert(K == kKickGroup && S == kSnareGroup && C == kCymbalGroup, "the test's groups are the program's");

using Step = std::array<int, 12>;

std::vector<Step> parsePattern(const std::string& text)
{
    std::vector<Step> steps;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == 'A') {
            continue;
        }
        Step s{};
        std::istringstream fields(line);
        std::string f;
        for (int i = 0; i < 12 && std::getline(fields, f, ','); ++i) {
            s[static_cast<std::size_t>(i)] = std::stoi(f);
        }
        steps.push_back(s);
    }
    return steps;
}

std::string examplePattern(const char* name)
{
    return readFile(std::string(TOKKA_SOURCE_DIR) + "/examples/" + name).value_or("");
}

struct NoteOn {
    int step;
    int note;
    int velocity;
    std::uint32_t tick;
};

// Checks what holds for every file, whatever the settings, and returns its note-ons.
std::vector<NoteOn> checkDrumFile(const Bytes& bytes, int stepCount, int stepTicks, int tempo)
{
    std::string error;
    const auto midi = readMidi(bytes, error);
    EXPECT_TRUE(midi.has_value()) << error;
    if (!midi) {
        return {};
    }
    EXPECT_EQ(midi->format, 1);
    EXPECT_EQ(midi->trackCount, 2);
    EXPECT_EQ(midi->division, 480);
    EXPECT_EQ(midi->tempo, 60000000u / static_cast<std::uint32_t>(tempo));
    const std::uint32_t length = drumTrackLengthField(bytes);
    EXPECT_EQ(length, bytes.size() - 53);
    // Every step lasts exactly stepTicks: the closing note-off sounds when the last step ends.
    const auto total = static_cast<std::uint32_t>(stepCount * stepTicks);
    EXPECT_EQ(midi->drumEndTick, total + 120);
    if (midi->drumEvents.empty()) {
        ADD_FAILURE() << "no drum events";
        return {};
    }
    EXPECT_EQ(midi->drumEvents.back().tick, total);

    std::vector<NoteOn> ons;
    std::map<int, std::uint32_t> lastOnOfStep;
    std::vector<std::pair<int, std::uint32_t>> offs; // (step, tick) of each note-on's note-off
    for (std::size_t i = 0; i < midi->drumEvents.size(); ++i) {
        const MidiEvent& e = midi->drumEvents[i];
        EXPECT_EQ(e.status, 0x99) << "event " << i;
        if (e.data2 == 0) {
            continue;
        }
        const int step = static_cast<int>(e.tick) / stepTicks;
        ons.push_back({step, e.data1, e.data2, e.tick});
        lastOnOfStep[step] = std::max(lastOnOfStep[step], e.tick);
        // Its note-off is the next silent event of the same note.
        std::size_t j = i + 1;
        while (j < midi->drumEvents.size() &&
               !(midi->drumEvents[j].data1 == e.data1 && midi->drumEvents[j].data2 == 0)) {
            ++j;
        }
        EXPECT_LT(j, midi->drumEvents.size()) << "note-on without note-off at tick " << e.tick;
        if (j < midi->drumEvents.size()) {
            offs.emplace_back(step, midi->drumEvents[j].tick);
        }
    }
    // Note-offs sound one tick after the last note-on of their step.
    for (const auto& [step, tick] : offs) {
        EXPECT_EQ(tick, lastOnOfStep[step] + 1) << "gate of step " << step;
    }
    return ons;
}

// (step, note, velocity) of every note-on, sorted.
std::vector<std::tuple<int, int, int>> notesOf(const std::vector<NoteOn>& ons)
{
    std::vector<std::tuple<int, int, int>> v;
    for (const NoteOn& n : ons) {
        v.emplace_back(n.step, n.note, n.velocity);
    }
    std::sort(v.begin(), v.end());
    return v;
}

// The voices the pattern plays, as (step, note), restricted to the given columns.
std::vector<std::pair<int, int>> playedVoices(const std::vector<Step>& steps, std::initializer_list<int> columns)
{
    std::vector<std::pair<int, int>> v;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        for (int c : columns) {
            if (steps[k][static_cast<std::size_t>(c)] != 0) {
                v.emplace_back(static_cast<int>(k), noteAt(c));
            }
        }
    }
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::pair<int, int>> stepsAndNotes(const std::vector<NoteOn>& ons)
{
    std::vector<std::pair<int, int>> v;
    for (const NoteOn& n : ons) {
        v.emplace_back(n.step, n.note);
    }
    std::sort(v.begin(), v.end());
    return v;
}

class Groove : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        text = examplePattern("rock.txt");
        ASSERT_FALSE(text.empty());
        writeFile(dir + "/rock.txt", text);
        steps = parsePattern(text);
        ASSERT_EQ(steps.size(), 33u);
    }
    TempDir temp;
    const std::string dir = temp.path;
    std::string text;
    std::vector<Step> steps;
};

// Kick group at 0, snare group at 6, cymbals at 3, no jitter, no velocity variation.
// Where groups meet, blending moves them: the hats go to 2 beside the snare,
// and to 0 when kick and snare play too. In shuffle mode every offset is scaled by 2/3.
struct FixedMode {
    int shuffle;
    const char* answers; // after the pattern name
    int ticks;
    int kick, snare, snareWithHats, hats, hatsWithSnare, hatsWithBoth;
};

const FixedMode kFixedModes[] = {
    {0, " 0 out.mid 0 4 0 0 0 6 0 3 0 0 0 0 120", 120, 0, 6, 6, 3, 2, 0},
    {1, " 0 out.mid 1 4 0 0 0 6 0 3 0 120", 80, 0, 4, 3, 2, 1, 0},
};

// Runs the binary on the pattern file in dir in every fixed mode and checks
// that each note sounds on its step at the offset the mode gives its group.
void expectFixedOffsets(const std::string& dir, const std::string& patternName, const std::vector<Step>& steps)
{
    for (const FixedMode& m : kFixedModes) {
        SCOPED_TRACE(m.shuffle ? "shuffle" : "straight");
        const RunResult r = runBinary(dir, patternName + m.answers);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto ons = checkDrumFile(readBytes(dir + "/out.mid"), static_cast<int>(steps.size()), m.ticks, 120);
        expectRealReaderAgrees(dir + "/out.mid");
        std::vector<std::tuple<int, int, int, std::uint32_t>> expected;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            bool plays[3] = {false, false, false};
            for (int c = 0; c < 12; ++c) {
                plays[groupAt(c)] = plays[groupAt(c)] || steps[k][static_cast<std::size_t>(c)] != 0;
            }
            for (int c = 0; c < 12; ++c) {
                const int level = steps[k][static_cast<std::size_t>(c)];
                if (level == 0) {
                    continue;
                }
                int offset = m.kick;
                if (groupAt(c) == S) {
                    offset = plays[C] && !plays[K] ? m.snareWithHats : m.snare;
                } else if (groupAt(c) == C) {
                    offset = !plays[S] ? m.hats : (plays[K] ? m.hatsWithBoth : m.hatsWithSnare);
                }
                expected.emplace_back(static_cast<int>(k), noteAt(c), level * 14 - 6,
                                      static_cast<std::uint32_t>(static_cast<int>(k) * m.ticks + offset));
            }
        }
        std::vector<std::tuple<int, int, int, std::uint32_t>> actual;
        for (const NoteOn& n : ons) {
            actual.emplace_back(n.step, n.note, n.velocity, n.tick);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(Groove, FixedOffsetsSoundWhereTheSettingsPutThem) { expectFixedOffsets(dir, "rock.txt", steps); }

TEST_F(Groove, LongPatternsKeepEveryStepAndRest)
{
    // 300 steps of the groove with silences that end, start or straddle rows
    // 64, 128 and 192, and a pass that ends in a rest.
    auto silent = [](int k) { return (k >= 60 && k < 64) || k == 127 || (k >= 190 && k < 200) || k >= 290; };
    std::string longText = "A long groove\n";
    std::vector<Step> longSteps;
    for (int k = 0; k < 300; ++k) {
        const Step s = silent(k) ? Step{} : steps[static_cast<std::size_t>(k) % steps.size()];
        for (int c = 0; c < 12; ++c) {
            longText += std::to_string(s[static_cast<std::size_t>(c)]) + (c == 11 ? "\n" : ",");
        }
        longSteps.push_back(s);
    }
    writeFile(dir + "/long.txt", longText);
    expectFixedOffsets(dir, "long.txt", longSteps);
}

struct Humanised {
    const char* name;
    int shuffle;
    int preset;
    int tempo;
    const char* presetLine;
};

const Humanised kHumanised[] = {
    {"straight, every jitter and shift", 0, 1, 160, "5,20,30,25,40,10,60,-30,12,45\n"},
    {"shuffle", 1, 2, 96, "3,8,12,14,20,6,16,9,9,9\n"},
};

RunSettings settingsFor(const Humanised& h)
{
    RunSettings s;
    s.inputName = "rock.txt";
    s.grid = gridOf(h.shuffle);
    s.presetChoice = h.preset;
    s.tempo = h.tempo;
    return s;
}

GrooveParams paramsOf(const char* line, int shuffle)
{
    GrooveParams p;
    std::istringstream in(line);
    std::string f;
    for (int i = 0; i < kGrooveParamCount && std::getline(in, f, ','); ++i) {
        p.*kGrooveFields[i] = (i >= 7 && shuffle == 1) ? 0 : std::stoi(f);
    }
    return p;
}

TEST_F(Groove, HumanisedSingleAndFourMicFilesAgree)
{
    const std::vector<std::string> seed = {"--seed", std::to_string(kFixedSeed)};
    for (const Humanised& h : kHumanised) {
        SCOPED_TRACE(h.name);
        writeFile(dir + "/TOKKA" + std::to_string(h.preset) + ".DAT", h.presetLine);
        const std::string tail =
            std::to_string(h.shuffle) + " " + std::to_string(h.preset) + " " + std::to_string(h.tempo);
        const RunResult single = runBinary(dir, "rock.txt 0 all.mid " + tail, seed);
        ASSERT_EQ(single.status, 0) << single.err;
        const RunResult four = runBinary(dir, "rock.txt 1 k.mid s.mid o.mid " + tail, seed);
        ASSERT_EQ(four.status, 0) << four.err;

        const int ticks = h.shuffle == 1 ? 80 : 120;
        const auto all = checkDrumFile(readBytes(dir + "/all.mid"), 33, ticks, h.tempo);
        const auto kick = checkDrumFile(readBytes(dir + "/k.mid"), 33, ticks, h.tempo);
        const auto snare = checkDrumFile(readBytes(dir + "/s.mid"), 33, ticks, h.tempo);
        const auto over = checkDrumFile(readBytes(dir + "/o.mid"), 33, ticks, h.tempo);
        for (const char* name : {"all.mid", "k.mid", "s.mid", "o.mid"}) {
            expectRealReaderAgrees(dir + "/" + name);
        }

        EXPECT_EQ(stepsAndNotes(all), playedVoices(steps, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        EXPECT_EQ(stepsAndNotes(kick), playedVoices(steps, {0}));
        EXPECT_EQ(stepsAndNotes(snare), playedVoices(steps, {1}));
        EXPECT_EQ(stepsAndNotes(over), playedVoices(steps, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

        // One seed for the run: the 4-mic files hold exactly the single file's notes and velocities.
        std::vector<NoteOn> together = kick;
        together.insert(together.end(), snare.begin(), snare.end());
        together.insert(together.end(), over.begin(), over.end());
        EXPECT_EQ(notesOf(together), notesOf(all));

        // Velocities vary, within their range around the level's centre.
        const GrooveParams params = paramsOf(h.presetLine, h.shuffle);
        bool varied = false;
        for (const NoteOn& n : all) {
            int column = 0;
            while (noteAt(column) != n.note) {
                ++column;
            }
            const int centre = steps[static_cast<std::size_t>(n.step)][static_cast<std::size_t>(column)] * 14 - 6;
            EXPECT_LE(std::abs(n.velocity - centre), params.velocityJitter);
            varied = varied || n.velocity != centre;
        }
        EXPECT_TRUE(varied);

        // The binary's files are what the passes render from that seed.
        auto table = std::make_unique<PatternTable>();
        std::string detail;
        ASSERT_TRUE(test::readPattern(text, "rock.txt", *table, detail)) << detail;
        auto plan = std::make_unique<RunPlan>();
        ByteBuffer file;
        const struct {
            VoiceSet voices;
            const char* file;
        } renders[] = {{VoiceSet::Every, "all.mid"},
                       {VoiceSet::Kick, "k.mid"},
                       {VoiceSet::Snare, "s.mid"},
                       {VoiceSet::Overhead, "o.mid"}};
        const RunSettings settings = settingsFor(h);
        RunSettings decided = settings;
        decided.feel = dialogueFeel(decided);
        planRun(decided, params, *table, kFixedSeed, *plan);
        for (const auto& rd : renders) {
            EXPECT_EQ(renderPass(*plan, rd.voices, settings.tempo, file), 0);
            EXPECT_BYTES(readBytes(dir + "/" + rd.file), contents(file));
        }
    }
}

TEST_F(Groove, KickPassOffsetsComeFromTheSettingsNotFromEarlierPasses)
{
    // The kick pass after the others, with the same workspace: each kick sounds at its
    // step's start plus the kick offset of that step, which the timing computation
    // gives from the same seed.
    const Humanised& h = kHumanised[0];
    const GrooveParams params = paramsOf(h.presetLine, 0);
    auto table = std::make_unique<PatternTable>();
    std::string detail;
    ASSERT_TRUE(test::readPattern(text, "rock.txt", *table, detail)) << detail;
    ByteBuffer file;
    const RunSettings settings = settingsFor(h);
    auto plan = std::make_unique<RunPlan>();
    RunSettings decided = settings;
    decided.feel = dialogueFeel(decided);
    planRun(decided, params, *table, kFixedSeed, *plan);
    for (const VoiceSet pass : {VoiceSet::Overhead, VoiceSet::Snare, VoiceSet::Kick}) {
        ASSERT_EQ(renderPass(*plan, pass, settings.tempo, file), 0);
        if (pass != VoiceSet::Kick) {
            continue;
        }
        const auto ons = checkDrumFile(contents(file), 33, 120, h.tempo);
        RandomSource rng;
        seedRandom(rng, kFixedSeed);
        std::vector<std::uint32_t> expected;
        for (int k = 0; k < 33; ++k) {
            const int kickLevel = steps[static_cast<std::size_t>(k)][0];
            const StepTiming t = computeStepTiming(k, {kickLevel != 0, false, false}, params, makeJitterCurve(h.tempo),
                                                   1.0, [&rng] { return nextRandom(rng); });
            if (kickLevel != 0) {
                expected.push_back(static_cast<std::uint32_t>(k * 120 + t.offset[kKickGroup]));
            }
        }
        std::vector<std::uint32_t> actual;
        for (const NoteOn& n : ons) {
            actual.push_back(n.tick);
        }
        EXPECT_EQ(actual, expected);
    }
}

TEST(Examples, EveryShippedExampleRunsAndYieldsValidFiles)
{
    // Columns (1-based) each file plays: the kick and snare files their own, the overhead the rest.
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<int> overhead = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const struct {
        const char* answers; // under examples/, run where it lies
        const char* pattern;
        std::vector<std::pair<std::string, std::vector<int>>> outputs;
    } cases[] = {
        {"rock.answers", "rock.txt", {{"rock.mid", all}}},
        {"funk.answers", "funk.txt", {{"funk.mid", all}}},
        {"4-mic/funk-4mic.answers",
         "funk.txt",
         {{"4-mic/funk-kick.mid", {1}}, {"4-mic/funk-snare.mid", {2}}, {"4-mic/funk-overhead.mid", overhead}}},
        {"shuffle.answers", "shuffle.txt", {{"shuffle.mid", all}}},
    };
    TempDir temp;
    const std::string& dir = temp.path;
    ASSERT_EQ(std::system(("cp -R '" TOKKA_SOURCE_DIR "'/examples/. '" + dir + "'").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        const auto answers = readFile(std::string(TOKKA_SOURCE_DIR) + "/examples/" + c.answers);
        ASSERT_TRUE(answers.has_value());
        const std::vector<Step> steps = parsePattern(examplePattern(c.pattern));
        const std::string answersPath = c.answers;
        const std::string where = dir + "/" + answersPath.substr(0, answersPath.rfind('/') + 1);
        const RunResult r = runBinary(where, *answers);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const auto& [name, columns] : c.outputs) {
            std::string error;
            const Bytes bytes = readBytes(dir + "/" + name);
            const auto midi = readMidi(bytes, error);
            ASSERT_TRUE(midi.has_value()) << name << ": " << error;
            EXPECT_EQ(midi->trackCount, 2);
            const std::uint32_t length = drumTrackLengthField(bytes);
            EXPECT_EQ(length, bytes.size() - 53) << name;
            // Every level the file plays is one sounding note-on.
            std::size_t levels = 0;
            for (const Step& step : steps) {
                for (const int column : columns) {
                    levels += step[static_cast<std::size_t>(column - 1)] != 0 ? 1u : 0u;
                }
            }
            EXPECT_EQ(soundingNoteOns(*midi), levels) << name;
            EXPECT_GT(levels, 0u) << name;
            expectRealReaderAgrees(dir + "/" + name);
        }
    }
}

} // namespace
} // namespace tokka
