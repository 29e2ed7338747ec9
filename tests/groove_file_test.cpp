// Grooves: the file's text read back as written and every fault in it named
// by its line; a groove learned from takes made here, outside the renderer,
// with known figures; and --learn-groove through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "console/take_feel.h"
#include "groove/groove_play.h"
#include "groove/learn_groove.h"
#include "groove/measure.h"
#include "groove/natural.h"
#include "groove/render.h"
#include "input/groove_file.h"
#include "model/presets.h"
#include "smf_builder.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;

// A groove file's text with its first from made to.
std::string replacedIn(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Builds a groove by hand with a different figure in nearly each slot, so a value read into the
// wrong place shows up in the text. The fault cases below replace exact pieces of what grooveText
// makes of it, so changing a number, or barSteps, here shifts their search strings and line
// numbers too.
Groove someGroove()
{
    Groove g;
    g.barSteps = 4;
    g.tempo = 97;
    g.shared = 0.35;
    g.driftMs = 2.5;
    g.driftExponent = 0.81;
    g.velocityMemory = 0.4;
    g.velocityTiming = -0.2;
    g.groupShared = {0.3, 0.25, 0.45};
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        // The remainders give neighbouring voices different figures: voice 6, the ride, gets 0.1 *
        // (6 % 5) = 0.10 first, which is the "velocity-voice ride 0.10" that a fault case looks
        // for.
        g.voices[v] = {0.1 * static_cast<double>(v % 5), -0.05 * static_cast<double>(v % 3),
                       64 * static_cast<int>(v % 2)};
    }
    for (std::size_t i = 0; i < kGroupCount; ++i) {
        for (int p = 0; p < g.barSteps; ++p) {
            // Mean, spread and note count of one place. Place 2 gets 2 - 1.5 = 0.50, 3.25 and 20,
            // so its line begins "timing kick 2 0.50 3.25". One cell is pushed per step of the
            // bar, in order, because the index in the vector is the place.
            g.timing[i].push_back({static_cast<double>(p) - 1.5, 3.25, 10 * p});
        }
    }
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        for (int p = 0; p < g.barSteps; ++p) {
            g.velocity[v].push_back({static_cast<double>(v) - 4, 5, p});
        }
    }
    return g;
}

TEST(GrooveFile, TheTextReadsBackAsItWasWritten)
{
    const std::string text = grooveText(someGroove());
    EXPECT_EQ(text.rfind("tokka groove 2\nbar 4 straight\ntempo 97\nshared 0.35\nshared-by-group 0.30 0.25 0.45\n"
                         "drift 2.50 0.81\n",
                         0),
              0u)
        << text;
    Groove back;
    std::string detail;
    ASSERT_TRUE(readGroove(text, "g.txt", back, detail)) << detail;
    EXPECT_EQ(grooveText(back), text);
    // Comments, blank lines, another order of lines, a byte-order mark and CRLF are a person's edits.
    std::string edited = "\xEF\xBB\xBF# mine\r\n\r\ntokka groove 2\r\n";
    const std::string body = text.substr(text.find('\n') + 1);
    const std::size_t timing = body.find("\ntiming") + 1;
    const std::size_t velocity = body.find("\nvelocity kick") + 1;
    edited += body.substr(0, timing) + body.substr(velocity) + "  # velocities first\n" +
              body.substr(timing, velocity - timing);
    ASSERT_TRUE(readGroove(edited, "g.txt", back, detail)) << detail << "\n" << edited;
    EXPECT_EQ(grooveText(back), text);
    // A groove without the lines by group and by voice goes as the whole take does in each.
    std::string older;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        older += line.rfind("shared-by-group", 0) == 0 || line.rfind("velocity-voice", 0) == 0 ? "" : line + "\n";
    }
    ASSERT_TRUE(readGroove(older, "g.txt", back, detail)) << detail;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        EXPECT_EQ(back.groupShared[g], 0.35);
    }
    // A flams line without each group's share gives each half the whole,
    // as often as two groups meeting flammed evenly.
    std::string even = text;
    even.replace(even.find("flams 0.00 0.00 0.00 0.00 0.00"), 30, "flams 0.06 25");
    Groove evenly;
    ASSERT_TRUE(readGroove(even, "g.txt", evenly, detail)) << detail;
    for (const double by : evenly.flamBy) {
        EXPECT_EQ(by, 0.03);
    }
    for (const VoiceCoupling& c : back.voices) {
        EXPECT_EQ(c.memory, 0.4);
        EXPECT_EQ(c.timing, -0.2);
        EXPECT_EQ(c.notes, 0);
    }
}

TEST(GrooveFile, EveryFaultIsNamedWithItsLine)
{
    const std::string good = grooveText(someGroove());
    auto replaced = [&good](const std::string& from, const std::string& to) { return replacedIn(good, from, to); };
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"", "g.txt: not a groove file (it is empty)"},
        {"0,30,20,30,20,30,20,0,0,0\n", "g.txt: line 1: not a groove file (it begins 'tokka groove 2')"},
        {replaced("tokka groove 2", "tokka groove 4"),
         "g.txt: line 1: a groove of version 4; this tokka reads versions 1 to 3"},
        {replaced("tokka groove 2", "tokka groove 0"),
         "g.txt: line 1: a groove of version 0; this tokka reads versions 1 to 3"},
        {good + "meter 3\n", "g.txt: line 88: a meter line in a groove of version 2 (meters begin with version 3)"},
        {replaced("ghost 0.00", "ghost soon"), "g.txt: line 10: ghost notes' lateness 'soon' is no number"},
        {replaced("flams 0.00 0.00 0.00 0.00 0.00", "flams 1.5 20"),
         "g.txt: line 12: flams' share 1.5 is outside 0.00..1.00"},
        {replaced("flams 0.00 0.00 0.00 0.00 0.00", "flams 0.05"), "g.txt: line 12: no flams' distance"},
        {replaced("flams 0.00 0.00 0.00 0.00 0.00", "flams 0.05 300"),
         "g.txt: line 12: flams' distance 300 is outside 0.00..200.00"},
        {replaced("flams 0.00 0.00 0.00 0.00 0.00", "flams 0.05 20 0.1 0.1"),
         "g.txt: line 12: no the cymbal group's flams"},
        {replaced("flams 0.00 0.00 0.00 0.00 0.00", "flams 0.05 20 0.1 1.2 0"),
         "g.txt: line 12: the snare group's flams 1.2 is outside 0.00..1.00"},
        {replaced("ghost 0.00", "ghost 1\nghost 2"), "g.txt: line 11: a second ghost line"},
        {replaced("tempo 97", "tempo 300"), "g.txt: line 3: tempo 300 is outside 40.00..255.00"},
        {replaced("tempo 97", "tempo fast"), "g.txt: line 3: tempo 'fast' is no number"},
        {replaced("shared 0.35", "shared 0.35 0.1"), "g.txt: line 4: '0.1' after the line's last figure"},
        {replaced("shared 0.35", "swing 0.35"), "g.txt: line 4: 'swing' is nothing a groove holds"},
        {replaced("bar 4 straight", "bar 4 swung"), "g.txt: line 2: the grid 'swung' is neither straight nor shuffle"},
        {replaced("bar 4 straight", "bar 0 straight"), "g.txt: line 2: steps of the bar 0 is outside 1.00..96.00"},
        {replaced("timing kick 2", "timing cowbell 2"), "g.txt: line 29: 'cowbell' is no timing group of a groove"},
        {replaced("timing kick 2", "timing kick 4"), "g.txt: line 29: place in the bar 4 is outside 0.00..3.00"},
        {replaced("timing kick 2", "timing kick 1"), "g.txt: line 29: a second line for kick at place 1"},
        {replaced("timing kick 2 0.50 3.25", "timing kick 2 0.50 -1"), "g.txt: line 29: spread -1 is outside"},
        {replaced("velocity ride 3 2.00 5.00 3\n", ""), "g.txt: no velocity of ride at place 3"},
        {replaced("drift 2.50 0.81\n", ""), "g.txt: no drift line"},
        {replaced("drift 2.50", "drift 31"), "g.txt: line 6: drift 31 is outside 0.00..30.00"},
        {replaced("shared-by-group 0.30 0.25 0.45", "shared-by-group 0.30 0.25 1.5"),
         "g.txt: line 5: the cymbal group's share 1.5 is outside 0.00..1.00"},
        {replaced("velocity-voice ride", "velocity-voice snare"),
         "g.txt: line 20: a second velocity-voice line for snare"},
        {replaced("velocity-voice ride 0.10", "velocity-voice bongo 0.10"),
         "g.txt: line 20: 'bongo' is no voice of a groove"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Groove g;
        std::string detail;
        EXPECT_FALSE(readGroove(c.text, "g.txt", g, detail));
        EXPECT_EQ(detail.rfind(c.says, 0), 0u) << detail;
    }
}

// A groove of two meters: bars of 4 steps and of 3 (a 3/16 bar, say).
Groove twoMeterGroove()
{
    Groove g = someGroove();
    GrooveMeter& m = g.meters.emplace_back();
    m.barSteps = 3;
    for (std::size_t i = 0; i < kGroupCount; ++i) {
        for (int p = 0; p < m.barSteps; ++p) {
            m.timing[i].push_back({static_cast<double>(p) + 7.25, 2.5, 9});
        }
    }
    for (auto& cells : m.velocity) {
        cells.assign(3, GrooveCell{-3, 4, 9});
    }
    return g;
}

TEST(GrooveFile, EachMeterKeepsItsOwnPlaces)
{
    const std::string text = grooveText(twoMeterGroove());
    // Only a groove of several meters needs the newer version.
    EXPECT_EQ(text.rfind("tokka groove 3\n", 0), 0u);
    EXPECT_EQ(grooveText(someGroove()).rfind("tokka groove 2\n", 0), 0u);
    Groove back;
    std::string detail;
    ASSERT_TRUE(readGroove(text, "g.txt", back, detail)) << detail;
    EXPECT_EQ(grooveText(back), text);
    ASSERT_EQ(back.meters.size(), 1u);
    EXPECT_EQ(back.meters[0].timing[kSnareGroup][2].mean, 9.25);
    EXPECT_EQ(back.timing[kSnareGroup][2].mean, 0.5);
    const std::size_t meter = text.find("meter 3\n");
    const int meterLine = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(meter), '\n')) + 1;
    const auto at = [&](int offset) { return "g.txt: line " + std::to_string(meterLine + offset) + ": "; };
    auto replaced = [&text](const std::string& from, const std::string& to) { return replacedIn(text, from, to); };
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {replaced("meter 3", "meter 4"), at(0) + "a meter of 4 steps, the groove's own bar"},
        {replaced("meter 3", "meter 0"), at(0) + "steps of the meter's bar 0 is outside 1.00..96.00"},
        {replaced("meter 3", "meter 3/16"), at(0) + "steps of the meter's bar '3/16' is no number"},
        {text + "meter 3\n", "g.txt: line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
                                 ": a second meter line for bars of 3 steps"},
        {replaced("meter 3\ntiming kick 0", "meter 3\ntiming kick 3"),
         at(1) + "place in the bar 3 is outside 0.00..2.00"},
        {replaced("bar 4 straight\n", "meter 3\nbar 4 straight\n"), "g.txt: line 2: a meter line before the bar line"},
        {text.substr(0, text.rfind("velocity cowbell 2")),
         "g.txt: no velocity of cowbell at place 2 in bars of 3 steps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Groove g;
        EXPECT_FALSE(readGroove(c.text, "g.txt", g, detail));
        EXPECT_EQ(detail.rfind(c.says, 0), 0u) << detail;
    }
}

// What a take played that the groove never saw is named by the bar it is
// of: the groove's own, or one of its meters'.
TEST(PlayGroove, UnseenPlacesAreNamedByTheirMeter)
{
    const Groove g = twoMeterGroove();
    UnseenPlaces unseen;
    EXPECT_EQ(unseenPlacesText(g, unseen), "");
    unseen.bar[kKickGroup].set(3);
    unseen.meters.resize(1);
    unseen.meters[0][kKickGroup].set(2);
    unseen.meters[0][kSnareGroup].set(1);
    EXPECT_EQ(unseenPlacesText(g, unseen),
              "the take plays places the groove's take never did, played at the mean of their metrical level: kick "
              "group at 3; in bars of 3 steps (kick group at 2; snare group at 1)");
    unseen.unlearnedBars = {12, 7};
    EXPECT_EQ(unlearnedBarsText(g, unseen), "the groove learned no bars of 12 or 7 steps, which the take plays: they "
                                            "are played by its bar of 4 steps from its start");
}

TEST(GrooveFile, ALargerFileIsNotReadWhole)
{
    MemoryFiles files;
    // Ten bytes over the limit, and all of it a comment, so size is the one thing that sets this
    // file apart.
    files.files["big.groove"] = std::string(kMostGrooveBytes + 10, '#');
    files.files["small.groove"] = grooveText(someGroove());
    std::string text;
    bool tooLarge = false;
    std::string why;
    // Too large is not a read error: the call still ends in Done, and the flag is what tells the
    // caller. A caller that looks at the result alone would take the text as complete.
    EXPECT_EQ(readGrooveFile(files.access(), "big.groove", text, tooLarge, why), ReadEnd::Done);
    EXPECT_TRUE(tooLarge);
    EXPECT_LE(text.size(), kMostGrooveBytes + files.pieceSize);
    // text and tooLarge are reused on purpose: the call has to clear the flag and replace the long
    // text left by the first file.
    EXPECT_EQ(readGrooveFile(files.access(), "small.groove", text, tooLarge, why), ReadEnd::Done);
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(text, files.files["small.groove"]);
}

// A take made here: a hi-hat on every sixteenth with a profile of its own at
// each place in the bar, kick and snare late by fixed amounts, accented
// velocities with memory. Its figures are known.
struct Take {
    MidiRecord record;
    Performance performance;
    // Mean offset from the step in ms, one for each sixteenth of the bar; makeTake fills it in.
    std::array<double, 16> hatProfile{};
    // Standard deviation in ms of each hi-hat note around its place's mean.
    double hatSpread = 3;
    // How much of one hi-hat note's velocity deviation carries over to the next, from 0 for none
    // towards 1.
    double memory = 0.4;
};

// Plays bars of 4/4 in sixteenths of 120 ticks. The seed fixes every draw, but the draws come from
// one stream, so adding, removing or reordering one changes all the notes after it.
Take makeTake(int tempo, int bars, std::uint32_t seed)
{
    Take t;
    std::mt19937 random(seed);
    std::normal_distribution<double> unit(0, 1);
    t.hatProfile = {0, 6, -5, 7, 0, 5, -6, 6, 1, 6, -5, 7, 0, 5, -6, 6};
    t.record.division = 480;
    // Microseconds per quarter note, as MIDI stores tempo. The division is whole, so 90 BPM gives
    // 666666.
    t.record.tempos = {{0, static_cast<std::uint32_t>(60000000 / tempo)}};
    t.performance.tempo = tempo;
    // One tick in ms at 480 ticks to the quarter: 60000 / 100 / 480 = 1.25 ms at 100 BPM.
    const double msPerTick = 60000.0 / tempo / 480;
    double noise = 0;
    for (int bar = 0; bar < bars; ++bar) {
        for (int s = 0; s < 16; ++s) {
            const int step = bar * 16 + s;
            // Turns an offset in ms into a tick around the current step. At 100 BPM, 8 ms on step
            // 4 is 480 + 6.4, rounded to 486. The floor at 0 is for the first step: an early note
            // there would be negative and wrap to a huge unsigned tick.
            auto at = [&](double ms) {
                return static_cast<std::uint64_t>(std::max(0L, std::lround(step * 120 + ms / msPerTick)));
            };
            // Each deviation keeps 0.4 of the last one and adds fresh noise scaled by sqrt(1 -
            // 0.16), so the spread settles at 5 whatever the memory: 0.16 * 25 + 0.84 * 25 = 25,
            // the square of 5. Without that factor, changing memory would change the spread as
            // well.
            noise = t.memory * noise + std::sqrt(1 - t.memory * t.memory) * 5 * unit(random);
            const int accent = s % 4 == 0 ? 96 : 64;
            // The velocity is held to 1..127 because a MIDI note-on with velocity 0 means
            // note-off.
            t.performance.notes.push_back({at(t.hatProfile[static_cast<std::size_t>(s)] + t.hatSpread * unit(random)),
                                           Voice::ClosedHiHat,
                                           std::clamp(static_cast<int>(std::lround(accent + noise)), 1, 127)});
            if (s == 0 || s == 8 || s == 10) {
                t.performance.notes.push_back({at(8 + 4 * unit(random)), Voice::Kick, 100});
            }
            if (s == 4 || s == 12) {
                t.performance.notes.push_back({at(12 + 4 * unit(random)), Voice::Snare, 95});
            }
        }
    }
    return t;
}

TEST(LearnGroove, ThePlacesOfTheBarAreLearnedAsTheDrummerPlaysThem)
{
    for (const int tempo : {90, 140}) {
        SCOPED_TRACE(std::to_string(tempo) + " BPM");
        Take take = makeTake(tempo, 64, static_cast<std::uint32_t>(tempo));
        Groove g;
        GrooveLearning learning;
        ASSERT_TRUE(learnGroove(take.record, take.performance, Grid::Straight, g, learning)) << learning.refusal;
        EXPECT_EQ(g.barSteps, 16);
        EXPECT_EQ(g.tempo, tempo);
        // Each place's spread is a robust figure of 64 notes: their mean is the one to hold to.
        double squares = 0;
        double spreads = 0;
        double velocitySpreads = 0;
        for (std::size_t p = 0; p < 16; ++p) {
            const GrooveCell& hat = g.timing[kCymbalGroup][p];
            EXPECT_EQ(hat.notes, 64);
            squares += std::pow(hat.mean - take.hatProfile[p], 2);
            spreads += hat.spread / 16;
            velocitySpreads += g.velocity[voiceIndex(Voice::ClosedHiHat)][p].spread / 16;
        }
        EXPECT_LT(std::sqrt(squares / 16), 1.0) << "RMS error of the hi-hat's places";
        EXPECT_NEAR(spreads, take.hatSpread, 0.15 * take.hatSpread);
        EXPECT_NEAR(velocitySpreads, 5, 0.75);
        EXPECT_NEAR(g.timing[kKickGroup][0].mean, 8, 1.5);
        EXPECT_NEAR(g.timing[kSnareGroup][4].mean, 12, 1.5);
        // Places the kick does not play take the mean of its places of their
        // metrical level: a beat's of the beats it plays, a sixteenth's none.
        EXPECT_EQ(g.timing[kKickGroup][4].notes, 0);
        EXPECT_NEAR(g.timing[kKickGroup][4].mean, 8, 1.5);
        EXPECT_EQ(g.timing[kKickGroup][1].notes, 0);
        EXPECT_EQ(g.timing[kKickGroup][1].mean, 0);
        // Accents by place: 96 is level 7 (92) and 4, 64 is level 5 (64).
        const auto& hats = g.velocity[voiceIndex(Voice::ClosedHiHat)];
        EXPECT_NEAR(hats[0].mean, 4, 2);
        EXPECT_NEAR(hats[1].mean, 0, 2);
        EXPECT_NEAR(g.velocityMemory, take.memory, 0.15);
        EXPECT_NEAR(g.velocityTiming, 0, 0.1);
        EXPECT_LT(g.shared, 0.15);
        EXPECT_TRUE(learning.warnings.empty());
        // Read on the shuffle grid, the straight take is still learned, and the listener told.
        ASSERT_TRUE(learnGroove(take.record, take.performance, Grid::Shuffle, g, learning));
        EXPECT_EQ(learning.warnings.back(), "its notes fit sixteenths better: leave out --shuffle");
    }
}

// What a take cannot show is said, and what the learner takes instead:
// swung eighths read as straight sixteenths are advised onto the shuffle
// grid, a take too short for the drift and the limbs gets the built-in
// feel's, and notes at random ticks are refused, as notes of a wrong tempo.
TEST(LearnGroove, WhatATakeCannotShowIsSaid)
{
    // Eighths swung 2:1: the "&" a sixth of a beat late, the sixteenths between them gone.
    Take swung = makeTake(100, 32, 5);
    std::vector<PlayedNote> eighths;
    for (PlayedNote n : swung.performance.notes) {
        const std::uint64_t place = (n.tick + 60) / 120 % 4;
        if (place == 2) {
            n.tick += 80;
        }
        if (place % 2 == 0) {
            eighths.push_back(n);
        }
    }
    swung.performance.notes = eighths;
    Groove g;
    GrooveLearning learning;
    ASSERT_TRUE(learnGroove(swung.record, swung.performance, Grid::Straight, g, learning)) << learning.refusal;
    EXPECT_NE(std::find(learning.warnings.begin(), learning.warnings.end(),
                        "its notes fit the shuffle grid better: --shuffle reads them on it"),
              learning.warnings.end());

    // A swing of 60%, sixteenths and all, read as straight sixteenths: the "&" is named.
    Take sixty = makeTake(120, 32, 6);
    for (PlayedNote& n : sixty.performance.notes) {
        const std::uint64_t place = (n.tick + 60) / 120 % 4;
        n.tick += place == 2 ? 48 : place % 2 == 1 ? 24 : 0;
    }
    ASSERT_TRUE(learnGroove(sixty.record, sixty.performance, Grid::Straight, g, learning)) << learning.refusal;
    ASSERT_EQ(learning.warnings.size(), 1u);
    EXPECT_EQ(learning.warnings[0].rfind("the kick group at place 10 sits ", 0), 0u) << learning.warnings[0];
    EXPECT_NE(learning.warnings[0].find(" ms from the grid, beyond 30% of a step: if the take swings, --shuffle "
                                        "reads it on the shuffle grid"),
              std::string::npos);

    const Take short_ = makeTake(120, 8, 7);
    ASSERT_TRUE(learnGroove(short_.record, short_.performance, Grid::Straight, g, learning)) << learning.refusal;
    const Groove builtIn = naturalGroove(kBuiltInPresets[0].oneFile, Grid::Straight, 120, -1);
    EXPECT_EQ(g.driftMs, builtIn.driftMs);
    EXPECT_GT(g.driftMs, 0);
    EXPECT_EQ(g.groupShared, builtIn.groupShared);
    ASSERT_GE(learning.warnings.size(), 2u);
    EXPECT_EQ(learning.warnings[0].rfind("the drift cannot be measured on 8 bars (16 and 64 notes at least): the "
                                         "built-in feel's ",
                                         0),
              0u)
        << learning.warnings[0];
    EXPECT_EQ(learning.warnings[1].rfind("the part the limbs share cannot be measured on ", 0), 0u)
        << learning.warnings[1];

    // A kick 40 ms behind every place it plays is no drummer's: a tempo or a meter is wrong.
    Take late = makeTake(120, 32, 8);
    for (PlayedNote& n : late.performance.notes) {
        n.tick += n.voice == Voice::Kick ? 38 : 0; // 40 ms at 120 BPM, 480 a quarter
    }
    ASSERT_TRUE(learnGroove(late.record, late.performance, Grid::Straight, g, learning)) << learning.refusal;
    ASSERT_FALSE(learning.warnings.empty());
    EXPECT_EQ(learning.warnings[0].rfind("the kick group at place 0 sits 4", 0), 0u) << learning.warnings[0];
    EXPECT_NE(learning.warnings[0].find("beyond a drummer's 30 ms: is the tempo or the meter right?"),
              std::string::npos);

    Take random = makeTake(120, 32, 9);
    std::mt19937 ticks(11);
    for (PlayedNote& n : random.performance.notes) {
        n.tick = std::uniform_int_distribution<std::uint64_t>(0, std::uint64_t{32} * 1920)(ticks);
    }
    EXPECT_FALSE(learnGroove(random.record, random.performance, Grid::Straight, g, learning));
    EXPECT_EQ(learning.refusal.rfind("its notes keep to neither grid any more than notes at random ticks would", 0), 0u)
        << learning.refusal;
}

// A voice of few notes has its memory and coupling shrunk toward the whole
// take's by how few: at 64 notes its own counts for half, so that its
// noise cannot turn the sign of the take's.
TEST(LearnGroove, AVoiceOfFewNotesLeansOnTheWholeTake)
{
    Take take = makeTake(110, 32, 13);
    // The snare's 64 velocities go against the take's memory: each the other side of the last.
    std::mt19937 random(3);
    std::normal_distribution<double> unit(0, 1);
    double last = 0;
    std::vector<double> byPlace[2];
    for (PlayedNote& n : take.performance.notes) {
        if (n.voice == Voice::Snare) {
            last = -0.7 * last + std::sqrt(1 - 0.49) * 8 * unit(random);
            n.velocity = static_cast<int>(std::lround(95 + last));
            byPlace[(n.tick + 60) / 120 % 16 == 4 ? 0 : 1].push_back(n.velocity);
        }
    }
    // Its own lag-1, measured as the learner measures it: from each place's mean, in time order.
    std::vector<double> deviations;
    std::size_t at[2] = {0, 0};
    for (const PlayedNote& n : take.performance.notes) {
        if (n.voice == Voice::Snare) {
            const int p = (n.tick + 60) / 120 % 16 == 4 ? 0 : 1;
            deviations.push_back(byPlace[p][at[p]++] - meanOf(byPlace[p]));
        }
    }
    const double own = lagOneCorrelation(deviations);
    ASSERT_LT(own, -0.4);
    Groove g;
    GrooveLearning learning;
    ASSERT_TRUE(learnGroove(take.record, take.performance, Grid::Straight, g, learning)) << learning.refusal;
    const VoiceCoupling& snare = g.voices[voiceIndex(Voice::Snare)];
    EXPECT_EQ(snare.notes, 64);
    EXPECT_NEAR(snare.memory, 0.5 * own + 0.5 * g.velocityMemory, 0.02);
    EXPECT_LT(std::abs(snare.memory - g.velocityMemory), std::abs(own - g.velocityMemory));
}

TEST(LearnGroove, WhatCannotBeLearnedIsRefused)
{
    Take quantised = makeTake(120, 8, 3);
    for (PlayedNote& n : quantised.performance.notes) {
        // Rounds to the nearest step: 486 becomes 546 / 120 * 120 = 480 in whole division, and a
        // tick exactly halfway goes up. The take's offsets are far below 60 ticks, so each note
        // lands on its own step.
        n.tick = (n.tick + 60) / 120 * 120;
    }
    // Two bars hold 32 hi-hats, 6 kicks and 4 snares, 42 notes in all. The timing is as loose as
    // in the longer takes, so the refusal is about the count alone.
    Take short_ = makeTake(120, 2, 3);
    const struct {
        const Take& take;
        const char* says;
    } cases[] = {
        {quantised, "the part is quantised"},
        {short_, "too few to learn from: "},
    };
    for (const auto& c : cases) {
        Groove g;
        GrooveLearning learning;
        EXPECT_FALSE(learnGroove(c.take.record, c.take.performance, Grid::Straight, g, learning));
        EXPECT_EQ(learning.refusal.rfind(c.says, 0), 0u) << learning.refusal;
    }
}

// A take whose notes lie far apart is refused by every command at once, by
// the steps a song may have, before anything grows with its span: 256
// notes, each the longest delta after the last, once took 1 GB.
TEST(LearnGroove, ATakeLongerThanASongIsRefusedAtOnce)
{
    using namespace test::smf;
    Track far;
    for (int i = 0; i < 256; ++i) {
        far.at(i == 0 ? 0 : 0x0FFFFFFF, hit(36, 100)).at(0, hit(36, 0));
    }
    Smf smf;
    smf.format = 0;
    smf.tracks.push_back(far.end().bytes);
    TempDir temp;
    const Bytes bytes = bytesOf(smf);
    writeFile(temp.path + "/far.mid", std::string(bytes.begin(), bytes.end()));
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--learn-groove", "far.mid"}, "tokka: far.mid: more than 4194304 steps (570425343 to its last drum note)\n"},
        {{"--learn-groove", "far.mid", "--shuffle"},
         "tokka: far.mid: more than 4194304 steps (855638014 to its last drum note)\n"},
        {{"--humanise", "far.mid", "-o", "o.mid"},
         "tokka: far.mid: more than 4194304 steps (570425343 to its last drum note)\n"},
        {{"--learn-preset", "far.mid"}, "tokka: far.mid: more than 4096 steps\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        ProcessSpec s;
        s.dir = temp.path;
        s.args = c.args;
        boundMemory(s, std::size_t{64} << 20);
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.says);
        EXPECT_EQ(r.out, "");
    }
}

// Through the binary: the groove on standard output, the comments on
// standard error; a quantised part and a run-only option refused.
TEST(LearnGroove, TheCommandPrintsAGrooveThatReadsBack)
{
    const Take take = makeTake(100, 16, 9);
    const Bytes file = smf::fileOf(take.performance);
    TempDir dir;
    writeFile(dir.path + "/take.mid", std::string(file.begin(), file.end()));
    ProcessSpec s;
    s.dir = dir.path;
    s.args = {"--learn-groove", "take.mid"};
    // Standard output is captured apart from standard error, so r.out can be parsed as a groove
    // with nothing mixed into it.
    s.stdoutPipe = true;
    const ProcessResult r = runProcess(s);
    ASSERT_EQ(r.status, 0) << r.err;
    Groove g;
    std::string detail;
    EXPECT_TRUE(readGroove(r.out, "out", g, detail)) << detail;
    EXPECT_EQ(g.tempo, 100);
    EXPECT_EQ(r.err.rfind("# learned from take.mid: ", 0), 0u) << r.err;
    s.args = {"--learn-groove", TOKKA_SOURCE_DIR "/examples/drums.midi"};
    const ProcessResult quantised = runProcess(s);
    // Status 1 is for material that cannot be used; the option that does not go with learning
    // gives 2 below.
    EXPECT_EQ(quantised.status, 1);
    EXPECT_NE(quantised.err.find("the part is quantised"), std::string::npos) << quantised.err;
    // A refusal must leave standard output empty, or a shell redirect would save a broken groove.
    EXPECT_TRUE(quantised.out.empty());
    s.args = {"--learn-groove", "take.mid", "--seed", "3"};
    EXPECT_EQ(runProcess(s).status, 2);
    // The shipped groove is what the learner makes of the shipped take.
    s.args = {"--learn-groove", TOKKA_SOURCE_DIR "/examples/take.midi", "-q"};
    const ProcessResult shipped = runProcess(s);
    ASSERT_EQ(shipped.status, 0) << shipped.err;
    // readFile gives an optional, and comparing with it directly makes a missing file a failed
    // check. The match is byte for byte, so a change to the learner's figures or to the text
    // format means making examples/take.groove again.
    EXPECT_EQ(shipped.out, readFile(TOKKA_SOURCE_DIR "/examples/take.groove"));
}

// The sounding notes of a key in a file tokka wrote, each as ms after its
// nearest step of 120 ticks at 120 BPM.
// The offsets in ms at 120 BPM of a key's notes, or only of those on the
// places of the bar of 16 that places has a bit for.
std::vector<double> offsetsOf(const std::string& file, int key, unsigned places = 0xFFFFu)
{
    std::string error;
    const auto midi = readMidi(Bytes(file.begin(), file.end()), error);
    std::vector<double> offsets;
    if (!midi) {
        ADD_FAILURE() << error;
        return offsets;
    }
    for (const MidiEvent& e : midi->drumEvents) {
        if (e.status == 0x99 && e.data1 == key && e.data2 > 0) {
            const long step = std::lround(e.tick / 120.0);
            if ((places >> (step % 16) & 1u) != 0) {
                offsets.push_back((static_cast<double>(e.tick) - 120.0 * static_cast<double>(step)) * 60000 / 120 /
                                  480);
            }
        }
    }
    return offsets;
}

// The shift back onto the grid takes out the headroom and the drift's mean,
// and never moves a take later than it was played: a drift that leans late
// leaves nothing to take back.
// A groove's flams: in the share of its meeting steps a group holds, that
// group sounds the flams' distance from the others; a step of one group has
// none to flam with. A take whose snare flams is learned with the snare's
// flams, and played as often 20 ms or more apart as it was, within 2 points.
TEST(PlayGroove, FlamsSoundApartAsOftenAsTheGrooveHolds)
{
    Groove g = someGroove();
    for (auto& cells : g.timing) {
        for (GrooveCell& c : cells) {
            c = {0, 0, 64};
        }
    }
    g.driftMs = 0;
    g.flamShare = 0.25;
    g.flamMs = 30;
    g.flamBy = {0.25, 0, 0}; // the kick's alone
    const GroovePlay play = prepareGroove(g);
    GrooveRandom rng;
    seedGrooveRandom(rng, 4);
    VelocityMemory memory;
    int flams = 0;
    const int steps = 4000;
    for (int i = 0; i < steps; ++i) {
        const std::uint8_t meeting = 1u << kKickGroup | 1u << kCymbalGroup;
        const GrooveStep both = playGrooveStep(play, {i % 4, 0, meeting, 0}, 0, rng, memory);
        const double apart = std::abs(both.offsetMs[kKickGroup] - both.offsetMs[kCymbalGroup]);
        EXPECT_TRUE(apart == 0 || apart == 30) << apart;
        EXPECT_EQ(both.offsetMs[kCymbalGroup], 0);
        flams += apart == 30 ? 1 : 0;
        const GrooveStep alone = playGrooveStep(play, {i % 4, 0, 1u << kSnareGroup, 0}, 0, rng, memory);
        EXPECT_EQ(alone.offsetMs[kSnareGroup], 0);
    }
    EXPECT_NEAR(static_cast<double>(flams) / steps, 0.25, 0.03);

    // A take whose snare flams: its learned groove plays as many steps apart.
    Take flammed = makeTake(120, 64, 21);
    std::mt19937 random(2);
    std::map<std::uint64_t, std::array<double, kGroupCount>> byStep; // first offsets, ms
    for (PlayedNote& n : flammed.performance.notes) {
        n.tick += n.voice == Voice::Snare && random() % 8 == 0 ? 15u : 0u; // 31 ms at 120 BPM
        const std::uint64_t step = (n.tick + 60) / 120;
        auto& at = byStep.try_emplace(step, std::array<double, kGroupCount>{NAN, NAN, NAN}).first->second;
        at[groupOf(n.voice)] = (static_cast<double>(n.tick) - 120.0 * static_cast<double>(step)) * 60000 / 120 / 480;
    }
    int meeting = 0;
    int apart = 0;
    for (const auto& [step, at] : byStep) {
        const std::size_t other = !std::isnan(at[kKickGroup]) ? kKickGroup : kSnareGroup;
        if (!std::isnan(at[other]) && !std::isnan(at[kCymbalGroup])) {
            ++meeting;
            apart += std::abs(at[other] - at[kCymbalGroup]) >= 20 ? 1 : 0;
        }
    }
    Groove learned;
    GrooveLearning learning;
    ASSERT_TRUE(learnGroove(flammed.record, flammed.performance, Grid::Straight, learned, learning));
    EXPECT_GT(learned.flamShare, 0);
    EXPECT_GE(learned.flamMs, 20);
    EXPECT_GT(learned.flamBy[kSnareGroup], 4 * std::max(learned.flamBy[kKickGroup], learned.flamBy[kCymbalGroup]));
    const GroovePlay played = prepareGroove(learned);
    int playedApart = 0;
    const int bars = 400;
    for (int bar = 0; bar < bars; ++bar) {
        for (const int place : {0, 4, 8, 10, 12}) {
            const std::size_t other = place == 4 || place == 12 ? kSnareGroup : kKickGroup;
            const GrooveStep s = playGrooveStep(
                played, {place, 0, static_cast<std::uint8_t>(1u << other | 1u << kCymbalGroup), 0}, 0, rng, memory);
            playedApart += std::abs(s.offsetMs[other] - s.offsetMs[kCymbalGroup]) >= 20 ? 1 : 0;
        }
    }
    EXPECT_NEAR(static_cast<double>(playedApart) / (5 * bars), static_cast<double>(apart) / meeting, 0.02);
}

TEST(PlayGroove, TheShiftNeverMovesATakeLater)
{
    EXPECT_EQ(grooveShift(0, -50.0, 10), 0);
    EXPECT_EQ(grooveShift(5, -20.0, 10), 3);
    EXPECT_EQ(grooveShift(5, 20.0, 10), 7);
    EXPECT_EQ(grooveShift(5, 20.0, 0), 0) << "nothing sounds: nothing to move";
}

// A pattern without a note is the same file with a groove as without: there
// is nothing to move back onto the grid, and the take lasts its steps.
TEST(PlayGroove, APatternThatPlaysNothingLastsItsSteps)
{
    Groove groove = someGroove();
    const auto table = std::make_unique<PatternTable>();
    table->stepCount = 8;
    for (int i = 0; i < table->stepCount; ++i) {
        table->steps[static_cast<std::size_t>(i)].fill(0);
    }
    RunSettings settings;
    const auto plan = std::make_unique<RunPlan>();
    const auto plain = std::make_unique<RunFiles>();
    const auto played = std::make_unique<RunFiles>();
    settings.feel = dialogueFeel(settings);
    renderRun(settings, GrooveParams{}, *table, 1, *plan, *plain);
    settings.choices.groove = &groove;
    settings.feel = dialogueFeel(settings);
    renderRun(settings, GrooveParams{}, *table, 1, *plan, *played);
    EXPECT_EQ(plan->shiftTicks, 0);
    const ByteBuffer& a = plain->byPass[0];
    const ByteBuffer& b = played->byPass[0];
    EXPECT_EQ(Bytes(dataOf(a), dataOf(a) + a.size), Bytes(dataOf(b), dataOf(b) + b.size));
}

// Through the binary: a run and a song play the groove a take was learned
// as; a groove of the other grid or of another version changes nothing.
TEST(PlayGroove, ARunAndASongSoundWhereTheGrooveHasThem)
{
    const Take take = makeTake(100, 16, 9);
    const Bytes file = smf::fileOf(take.performance);
    TempDir dir;
    writeFile(dir.path + "/take.mid", std::string(file.begin(), file.end()));
    // Thirty-two bars with the kick where the take had it, on 1, the "3" and its "&":
    // enough kicks for their mean.
    std::string rock;
    for (int step = 0; step < 32 * 16; ++step) {
        const int place = step % 16;
        const bool kick = place == 0 || place == 8 || place == 10;
        rock += std::string(kick ? "7" : "0") + (place % 8 == 4 ? ",7" : ",0") + (place % 2 == 0 ? ",0,5" : ",0,0") +
                ",0,0,0,0,0,0,0,0\n";
    }
    writeFile(dir.path + "/rock.txt", rock);
    ProcessSpec learn;
    learn.dir = dir.path;
    learn.args = {"--learn-groove", "take.mid", "-q"};
    learn.stdoutPipe = true;
    const ProcessResult learned = runProcess(learn);
    ASSERT_EQ(learned.status, 0) << learned.err;
    writeFile(dir.path + "/take.groove", learned.out);
    Groove groove;
    std::string detail;
    ASSERT_TRUE(readGroove(learned.out, "take.groove", groove, detail)) << detail;

    ProcessSpec run;
    run.dir = dir.path;
    run.args = {"--groove", "take.groove", "--seed", "5", "-q"};
    run.input = "rock.txt\n0\nout.mid\n0\n0\n120\n";
    const ProcessResult played = runProcess(run);
    ASSERT_EQ(played.status, 0) << played.err;
    // The kick sits late as the drummer's did, in ms at the run's tempo.
    // On the places the take played it (0, 8, 10); elsewhere it plays its level's.
    // The mean is of few notes: within three of its standard errors of the
    // places' means.
    const auto expectKicksAsLearned = [&groove](const std::string& midi) {
        double sum = 0;
        double spread = 0;
        std::size_t count = 0;
        for (const int place : {0, 8, 10}) {
            const std::vector<double> at = offsetsOf(midi, 36, 1u << place);
            const GrooveCell& c = groove.timing[kKickGroup][static_cast<std::size_t>(place)];
            sum += meanOf(at) * static_cast<double>(at.size()) - c.mean * static_cast<double>(at.size());
            spread = std::max(spread, c.spread);
            count += at.size();
        }
        ASSERT_GE(count, 56u);
        EXPECT_NEAR(sum / static_cast<double>(count), 0, 3 * spread / std::sqrt(static_cast<double>(count)));
    };
    expectKicksAsLearned(*readFile(dir.path + "/out.mid"));
    // Without the groove the same answers play the preset.
    run.args = {"--seed", "5", "-q"};
    ASSERT_EQ(runProcess(run).status, 0);
    EXPECT_LT(std::abs(meanOf(offsetsOf(*readFile(dir.path + "/out.mid"), 36))), 1.0);

    // A song humanised with the groove keeps its notes.
    ProcessSpec song;
    song.dir = dir.path;
    song.args = {"--humanise", "out.mid", "-o", "song.mid", "--groove", "take.groove", "--seed", "5", "-q"};
    const ProcessResult humanised = runProcess(song);
    ASSERT_EQ(humanised.status, 0) << humanised.err;
    std::string error;
    const std::string original = *readFile(dir.path + "/out.mid");
    const auto before = readMidi(Bytes(original.begin(), original.end()), error);
    const std::string moved = *readFile(dir.path + "/song.mid");
    const auto after = readMidi(Bytes(moved.begin(), moved.end()), error);
    ASSERT_TRUE(before && after) << error;
    EXPECT_EQ(soundingNoteOns(*after), soundingNoteOns(*before));
    expectKicksAsLearned(moved);

    const struct {
        std::vector<std::string> args;
        std::string input;
        const char* says;
    } refused[] = {
        {{"--groove", "take.groove", "--seed", "5"},
         "rock.txt\n0\nnew.mid\n1\n0\n120\n",
         "tokka: --groove: the groove is of straight sixteenths, and the take is on the shuffle grid; no file was "
         "changed\n"},
        {{"--groove", "old.groove", "--seed", "5"},
         "rock.txt\n0\nnew.mid\n0\n0\n120\n",
         "tokka: old.groove: line 1: a groove of version 4; this tokka reads versions 1 to 3\n"},
        {{"--humanise", "take.mid", "-o", "new.mid", "--groove", "take.groove", "--shuffle"},
         "",
         "tokka: --groove: the groove is of straight sixteenths, and the take is on the shuffle grid: leave out "
         "--shuffle\n"},
    };
    std::string older = learned.out;
    older.replace(0, std::string("tokka groove 2").size(), "tokka groove 4");
    writeFile(dir.path + "/old.groove", older);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.says);
        ProcessSpec s;
        s.dir = dir.path;
        s.args = c.args;
        s.input = c.input;
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(readFile(dir.path + "/new.mid").has_value());
    }
}

// A run writes the notes a humanised song of its own plain file has, with
// one groove and seed: the one engine under both, drift and all; and both
// name the places the groove never saw.
TEST(PlayGroove, APatternAndItsPlainFileArePlayedAlike)
{
    TempDir dir;
    writeFile(dir.path + "/rock.txt", *readFile(TOKKA_SOURCE_DIR "/examples/rock.txt"));
    writeFile(dir.path + "/take.groove", *readFile(TOKKA_SOURCE_DIR "/examples/take.groove"));
    const auto dialogue = [&dir](const std::vector<std::string>& args, const std::string& out) {
        ProcessSpec s;
        s.dir = dir.path;
        s.args = args;
        s.input = "rock.txt\n0\n" + out + "\n0\n0\n120\n";
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.err;
    };
    dialogue({"-q"}, "plain.mid");
    // Both are told, even quietly, of the places the groove's take never played.
    const std::string unseen = "tokka: --groove: the take plays places the groove's take never did, played at the "
                               "mean of their metrical level: kick group at 8, 15; snare group at 13, 15\n";
    EXPECT_EQ(dialogue({"--groove", "take.groove", "--seed", "5", "-q"}, "run.mid"), unseen);
    ProcessSpec song;
    song.dir = dir.path;
    song.args = {"--humanise", "plain.mid", "-o", "song.mid", "--groove", "take.groove", "--seed", "5", "-q"};
    const ProcessResult told = runProcess(song);
    ASSERT_EQ(told.status, 0);
    EXPECT_EQ(told.err, unseen);
    std::string error;
    const std::string run = *readFile(dir.path + "/run.mid");
    const std::string humanised = *readFile(dir.path + "/song.mid");
    const auto a = readMidi(Bytes(run.begin(), run.end()), error);
    const auto b = readMidi(Bytes(humanised.begin(), humanised.end()), error);
    ASSERT_TRUE(a && b) << error;
    const auto ons = [](const MidiFile& m) {
        std::vector<std::array<std::uint64_t, 3>> notes;
        for (const MidiEvent& e : m.drumEvents) {
            if (e.status == 0x99 && e.data2 > 0) {
                notes.push_back({e.tick, e.data1, e.data2});
            }
        }
        std::sort(notes.begin(), notes.end());
        return notes;
    };
    EXPECT_GT(ons(*a).size(), 20u);
    EXPECT_EQ(ons(*a), ons(*b));
}

// A groove's places are its own bar's: in a groove of twelve places a
// pattern's thirteenth step is played as the groove's first place.
// A song of bars of the given steps at 120 BPM, 480 a quarter: each bar's
// meter where it changes, in a track of its own, and a closed hi-hat on
// every sixteenth, offset (ms) by its place in a bar of its length, plus
// noise of spread ms, with a kick on each bar's first.
Bytes meteredHats(const std::vector<int>& bars, const std::function<double(int, int)>& offset, double spread,
                  std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, spread);
    std::vector<std::pair<std::uint64_t, Bytes>> meters;
    std::vector<std::pair<std::uint64_t, Bytes>> events;
    std::uint64_t start = 0;
    int last = 0;
    for (const int steps : bars) {
        if (steps != last) {
            // 16 steps are 4/4, 14 are 7/8, 12 are 3/4.
            const bool eighths = steps % 4 != 0;
            meters.emplace_back(start,
                                Bytes{0xFF, 0x58, 0x04, static_cast<std::uint8_t>(eighths ? steps / 2 : steps / 4),
                                      static_cast<std::uint8_t>(eighths ? 3 : 2), 0x18, 0x08});
            last = steps;
        }
        for (int p = 0; p < steps; ++p) {
            const double ms = offset(steps, p) + noise(random);
            const double on = static_cast<double>(start) + 120.0 * p + ms / (500.0 / 480);
            const auto tick = static_cast<std::uint64_t>(std::max(0L, std::lround(on)));
            events.emplace_back(tick, smf::hit(42, p % 4 == 0 ? 90 : 70));
            events.emplace_back(tick + 30, smf::hit(42, 0));
            if (p == 0) {
                events.emplace_back(tick, smf::hit(36, 100));
                events.emplace_back(tick + 30, smf::hit(36, 0));
            }
        }
        start += 120 * static_cast<std::uint64_t>(steps);
    }
    smf::Smf file;
    file.tracks = {smf::trackOf(std::move(meters)), smf::trackOf(std::move(events))};
    return smf::bytesOf(file);
}

// Of each length of bar, the mean offset (ms) of the hi-hat's notes on odd
// places less that of its notes on even ones, in a file tokka wrote of
// meteredHats' bars.
std::map<int, double> oddAgainstEven(const std::string& file, const std::vector<int>& bars)
{
    std::string error;
    const auto midi = readMidi(Bytes(file.begin(), file.end()), error);
    std::map<int, std::array<std::vector<double>, 2>> byLength;
    EXPECT_TRUE(midi) << error;
    std::vector<std::pair<std::uint64_t, int>> starts; // each bar's first tick and steps
    std::uint64_t start = 0;
    for (const int steps : bars) {
        starts.emplace_back(start, steps);
        start += 120 * static_cast<std::uint64_t>(steps);
    }
    for (const MidiEvent& e : midi ? midi->drumEvents : std::vector<MidiEvent>{}) {
        if (e.status != 0x99 || e.data1 != 42 || e.data2 == 0) {
            continue;
        }
        const long step = std::lround(static_cast<double>(e.tick) / 120.0);
        const auto bar = std::upper_bound(starts.begin(), starts.end(),
                                          std::make_pair(static_cast<std::uint64_t>(step) * 120, 1 << 30)) -
                         1;
        const long place = step - static_cast<long>(bar->first / 120);
        byLength[bar->second][static_cast<std::size_t>(place % 2)].push_back(
            (static_cast<double>(e.tick) - 120.0 * static_cast<double>(step)) * 500.0 / 480);
    }
    std::map<int, double> apart;
    for (const auto& [length, sides] : byLength) {
        apart[length] = meanOf(sides[1]) - meanOf(sides[0]);
    }
    return apart;
}

// A take of 4/4 and 7/8 bars learns each meter's places from its own bars,
// and a song plays each bar by its meter's; a meter the take had too few
// notes of, or the song plays and the groove never learned, is named.
TEST(LearnGroove, EachMeterIsLearnedAndPlayedByItsOwnPlaces)
{
    // The 4/4 bars' off-beats 6 ms late, the 7/8 bars' 6 ms early.
    const auto profile = [](int steps, int place) { return place % 2 == 0 ? 0.0 : steps == 14 ? -6.0 : 6.0; };
    std::vector<int> takeBars;
    for (int i = 0; i < 16; ++i) {
        takeBars.insert(takeBars.end(), {16, 16, 14, 14});
    }
    takeBars.push_back(12); // one bar of 3/4: too few notes for a meter
    TempDir dir;
    const Bytes take = meteredHats(takeBars, profile, 2, 11);
    writeFile(dir.path + "/take.mid", std::string(take.begin(), take.end()));
    ProcessSpec learn;
    learn.dir = dir.path;
    learn.args = {"--learn-groove", "take.mid"};
    learn.stdoutPipe = true;
    const ProcessResult learned = runProcess(learn);
    ASSERT_EQ(learned.status, 0) << learned.err;
    EXPECT_NE(learned.err.find("480 notes in 32 bars of 14 steps, a meter of the groove's learned from its own bars"),
              std::string::npos)
        << learned.err;
    EXPECT_NE(learned.err.find("13 notes lie in bars of 12 steps, too few to learn a meter from"), std::string::npos)
        << learned.err;
    Groove groove;
    std::string detail;
    ASSERT_TRUE(readGroove(learned.out, "take.groove", groove, detail)) << detail;
    EXPECT_EQ(groove.barSteps, 16);
    ASSERT_EQ(groove.meters.size(), 1u);
    ASSERT_EQ(groove.meters[0].barSteps, 14);
    for (std::size_t p = 0; p < 14; ++p) {
        EXPECT_NEAR(groove.meters[0].timing[kCymbalGroup][p].mean - groove.meters[0].timing[kCymbalGroup][0].mean,
                    profile(14, static_cast<int>(p)), 1.5)
            << "place " << p;
        EXPECT_NEAR(groove.timing[kCymbalGroup][p].mean - groove.timing[kCymbalGroup][0].mean,
                    profile(16, static_cast<int>(p)), 1.5)
            << "place " << p;
    }
    writeFile(dir.path + "/take.groove", learned.out);

    // A song on the grid in 4/4, 7/8 and 3/4, which the groove never learned.
    std::vector<int> songBars;
    for (int i = 0; i < 8; ++i) {
        songBars.insert(songBars.end(), {16, 14, 12});
    }
    const Bytes song = meteredHats(
        songBars, [](int, int) { return 0.0; }, 0, 1);
    writeFile(dir.path + "/song.mid", std::string(song.begin(), song.end()));
    ProcessSpec play;
    play.dir = dir.path;
    play.args = {"--humanise", "song.mid", "-o", "out.mid", "--groove", "take.groove", "--seed", "3", "-q"};
    const ProcessResult played = runProcess(play);
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err, "tokka: --groove: the groove learned no bars of 12 steps, which the take plays: they are "
                          "played by its bar of 16 steps from its start\n");
    const std::map<int, double> apart = oddAgainstEven(*readFile(dir.path + "/out.mid"), songBars);
    ASSERT_EQ(apart.size(), 3u);
    EXPECT_NEAR(apart.at(16), 6, 2);
    EXPECT_NEAR(apart.at(14), -6, 2);
    EXPECT_NEAR(apart.at(12), 6, 2); // by the groove's own bar
}

TEST(PlayGroove, APatternTakesThePlacesOfTheGroovesBar)
{
    std::string text = "tokka groove 1\nbar 12 straight\ntempo 120\nshared 0\ndrift 0 0.5\n"
                       "velocity-memory 0\nvelocity-timing 0\n";
    for (const char* group : {"kick", "snare", "cymbal"}) {
        for (int p = 0; p < 12; ++p) {
            text += "timing " + std::string(group) + " " + std::to_string(p) + " " + std::to_string(3 * p) + " 0 8\n";
        }
    }
    for (const char* voice : {"kick", "snare", "open-hh", "closed-hh", "pedal-hh", "crash", "ride", "floor-tom",
                              "low-tom", "mid-tom", "side-stick", "cowbell"}) {
        for (int p = 0; p < 12; ++p) {
            text += "velocity " + std::string(voice) + " " + std::to_string(p) + " 0 0 8\n";
        }
    }
    TempDir dir;
    writeFile(dir.path + "/twelve.groove", text);
    std::string pattern;
    for (int i = 0; i < 24; ++i) {
        pattern += "7,0,0,0,0,0,0,0,0,0,0,0\n";
    }
    writeFile(dir.path + "/kicks.txt", pattern);
    ProcessSpec s;
    s.dir = dir.path;
    s.args = {"--groove", "twelve.groove", "-q"};
    s.input = "kicks.txt\n0\nout.mid\n0\n0\n120\n";
    const ProcessResult r = runProcess(s);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> kicks = offsetsOf(*readFile(dir.path + "/out.mid"), 36);
    ASSERT_EQ(kicks.size(), 24u);
    for (std::size_t i = 0; i < kicks.size(); ++i) {
        EXPECT_NEAR(kicks[i] - kicks[0], 3.0 * static_cast<double>(i % 12), 1.1) << "step " << i;
    }
}

} // namespace
} // namespace tokka
