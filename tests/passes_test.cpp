// The pass driver: one seed and one reading of the pattern for every pass,
// and the run's plan giving each pass exactly what its own draws would.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "console/run.h"
#include "console/take_feel.h"
#include "groove/render.h"
#include "model/passes.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;

TEST(Passes, TheClockIsReadOnceAndEveryPassSharesItsSeed)
{
    MemoryFiles files;
    files.files["p.txt"] = "5,7,3,0,0,0,0,0,0,0,0,0\n0,0,0,0,0,0,0,0,0,0,0,0\n9,0,0,4,0,0,0,0,0,0,0,0\n";
    files.files["TOKKA1.DAT"] = "7,30,60,30,60,30,60,20,20,20\n";
    int reads = 0;
    std::istringstream in("p.txt 1 k.mid s.mid o.mid 0 1 200");
    std::ostringstream out;
    std::ostringstream err;
    // A clock that moves on every read: the passes must still share one seed.
    ASSERT_EQ(runTokka(in, out, err, files.access(), [&reads] { return std::int64_t{1000} + reads++; }), 0)
        << err.str();
    EXPECT_EQ(reads, 1);
    std::istringstream again("p.txt 0 all.mid 0 1 200");
    ASSERT_EQ(runTokka(again, out, err, files.access(), [] { return std::int64_t{1000}; }), 0);
    // The kick file's kick velocities are those of the single file at the same seed.
    const Bytes kick = files.bytesOf("k.mid");
    const Bytes all = files.bytesOf("all.mid");
    auto velocitiesOf = [](const Bytes& b, std::uint8_t note) {
        std::vector<int> v;
        for (std::size_t i = 122; i + 3 < b.size() - 7; i += 4) {
            if (b[i] == 0x99 && b[i + 1] == note && b[i + 2] != 0) {
                v.push_back(b[i + 2]);
            }
        }
        return v;
    };
    EXPECT_FALSE(velocitiesOf(kick, 36).empty());
    EXPECT_EQ(velocitiesOf(kick, 36), velocitiesOf(all, 36));
}

TEST(Passes, ThePatternIsReadOnceForEveryPass)
{
    MemoryFiles files;
    files.files["p.txt"] = "1,1,1,0,0,0,0,0,0,0,0,0\n";
    FileAccess access = files.access();
    const auto open = access.open;
    // The file changes as soon as it has been opened: every pass must still render the first text.
    access.open = [&](const std::string& name, ByteSource& source, std::string& why) {
        const ReadEnd opened = open(name, source, why);
        if (name == "p.txt") {
            files.files["p.txt"] = "0,0,0,0,0,0,0,0,0,0,0,0\n";
        }
        return opened;
    };
    std::istringstream in("p.txt 1 k.mid s.mid o.mid 0 0 120");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runTokka(in, out, err, access, [] { return std::int64_t{0}; }), 0) << err.str();
    EXPECT_EQ(files.readOrder, std::vector<std::string>{"p.txt"});
    for (const char* name : {"k.mid", "s.mid", "o.mid"}) {
        std::string error;
        const auto midi = readMidi(files.bytesOf(name), error);
        ASSERT_TRUE(midi.has_value()) << name << ": " << error;
        EXPECT_EQ(midi->drumEvents.size(), 3u) << name << ": one note-on, its note-off and the trailer's";
    }
}
// Every pass of a run takes the same draws from the same seed, drawn even
// for the groups it does not hear: each file of a 4-mic set plays its
// voices as one file of the pattern with only those voices does, tick for
// tick and velocity for velocity, unblended.
TEST(RunPlan, EachPassPlaysItsVoicesAsAPatternOfThemAlone)
{
    std::mt19937 random(20261223);
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto table = std::make_unique<PatternTable>();
    auto alone = std::make_unique<PatternTable>();
    auto plan = std::make_unique<RunPlan>();
    auto set = std::make_unique<RunFiles>();
    auto one = std::make_unique<RunFiles>();
    // A file's note-ons with a velocity, in order: key, tick and velocity.
    auto notesOf = [](const ByteBuffer& file) {
        std::string error;
        const auto midi = readMidi(contents(file), error);
        EXPECT_TRUE(midi.has_value()) << error;
        std::vector<std::array<std::uint32_t, 3>> notes;
        for (const MidiEvent& e : midi ? midi->drumEvents : std::vector<MidiEvent>{}) {
            if ((e.status & 0xF0) == 0x90 && e.data2 != 0) {
                notes.push_back({e.data1, e.tick, e.data2});
            }
        }
        return notes;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunSettings settings;
        settings.grid = round % 3 == 0 ? Grid::Shuffle : Grid::Straight;
        settings.tempo = pick(40, 255);
        settings.choices.feel.separate = true;
        settings.choices.feel.driftMs = round % 5 == 0 ? 4 : -1;
        GrooveParams params;
        for (int i = 0; i < kGrooveParamCount; ++i) {
            params.*kGrooveFields[i] = pick(kParamRanges[i].low, kParamRanges[i].high);
        }
        if (round % 4 == 1) {
            params.velocityJitter = 0; // three draws a step instead of fifteen
        }
        table->stepCount = pick(1, 300);
        for (int i = 0; i < table->stepCount; ++i) {
            for (auto& level : table->steps[static_cast<std::size_t>(i)]) {
                level = static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(1, 9) : 0);
            }
        }
        const auto seed = static_cast<std::uint32_t>(random());
        settings.mode = OutputMode::FourMic;
        settings.feel = dialogueFeel(settings);
        renderRun(settings, params, *table, seed, *plan, *set);
        ASSERT_EQ(set->count, 3u);
        settings.mode = OutputMode::OneFile;
        std::size_t f = 0;
        for (const Pass& pass : passesOf(OutputMode::FourMic)) {
            const std::uint16_t voices = keptVoices(pass.voices).allBits;
            *alone = *table;
            for (int i = 0; i < alone->stepCount; ++i) {
                for (std::size_t v = 0; v < kVoiceCount; ++v) {
                    alone->steps[static_cast<std::size_t>(i)][v] =
                        (voices >> v & 1u) != 0 ? table->steps[static_cast<std::size_t>(i)][v] : 0;
                }
            }
            settings.feel = dialogueFeel(settings);
            renderRun(settings, params, *alone, seed, *plan, *one);
            EXPECT_EQ(notesOf(set->byPass[f]), notesOf(one->byPass[0])) << pass.silence;
            ++f;
        }
    }
}

} // namespace
} // namespace tokka
