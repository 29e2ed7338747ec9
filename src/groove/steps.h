// The one step engine under patterns and songs: a source of steps, each
// with its place in its bar, the tempo in force and what sounds in it; and
// the feel's player, which draws every step's timing and velocities from the
// seed, with a preset or with a groove, the same way for both.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "groove/groove_play.h"
#include "groove/natural.h"
#include "groove/random.h"
#include "groove/timing.h"
#include "model/bars.h"
#include "model/midi_record.h"
#include "model/pattern_table.h"
#include "model/settings.h"
#include "model/song_plan.h"
#include "model/units.h"

namespace tokka {

// One step as its source gives it.
struct TakeStep {
    std::int64_t index = 0;
    int place = 0;              // in its bar: what the genre shifts and a groove's places go by
    int barSteps = 0;           // of its bar, which chooses a groove's meter
    int bpm = 120;              // the tempo in force, as the jitter curve takes it
    double ticksPerMs = 0;      // at 480 a quarter, at the tempo in force
    std::uint16_t sounding = 0; // a bit per voice that sounds (voiceIndex)
    std::uint8_t groups = 0;    // a bit per group that plays
    std::uint8_t ghosts = 0;    // a bit per group whose notes are all ghost notes
    std::size_t notesFrom = 0;  // a song's: the step's notes, from and to in the order of the steps
    std::size_t notesTo = 0;
};

// What each step of a song plays, counted from its notes once.
struct SongSteps {
    std::vector<std::uint8_t> groups;       // a bit each
    std::vector<std::uint16_t> sounding;    // a bit per voice (voiceIndex)
    std::vector<std::uint8_t> loudestSnare; // velocity of its loudest note of the snare group; 0: none
    std::vector<std::uint32_t> firstNote;   // of its notes in the order of the steps; one more, for the last's end
};

// Where a song's walk stands: the bar a step is in, by the song's meters,
// and the tempo in force; steps come in order.
struct SongCursor {
    const MidiRecord& record;
    Grid grid;
    BarWalk bars;
    std::int64_t barStart = 0;
    std::int64_t nextBarStart = 0;
    std::size_t tempoIndex = 0;
    std::uint32_t micros = 500000;
    int bpm = 120;         // micros as the jitter curve takes them
    double ticksPerMs = 0; // at 480 a quarter, at micros
    const SongSteps& songSteps;
    int ghostMost = -1; // the loudest velocity a ghost note has; -1: none are
};

// A pattern (one tempo, bars of barSteps) or a song.
struct StepSource {
    const PatternTable* table = nullptr;
    int tempo = 120;
    int barSteps = kBarSteps;
    bool ghosts = false; // a step's ghost notes are asked for: the feel plays them late
    std::optional<SongCursor> song;
};

StepSource patternSteps(const PatternTable& table, int tempo, int barSteps, bool ghosts);

// The loudest level a pattern's ghost notes have.
constexpr int kGhostLevelMost = 3;

// The loudest velocity of a song's ghost notes: its snare notes' softest
// third, where they are softer than its middle; -1 where none are.
int ghostVelocityMost(const MidiRecord& record);

// The song's steps on the grid, as its notes play them.
StepSource songSteps(const MidiRecord& record, Grid grid, const SongSteps& steps, bool ghosts);

// The tempo in force as a jitter curve takes it.
int curveBpmOf(std::uint32_t micros);

// A song's step tick as the file counts them; step is not negative.
std::uint64_t stepTick(std::int64_t step, int division, Grid grid);

// A pattern's step of index.
TakeStep patternStep(const StepSource& source, std::int64_t index);

// Where the bar after the one from start begins.
std::int64_t barAfter(SongCursor& c, std::int64_t start);

// A song's step of index, which is the one after the last asked for: in the
// header, as the walk asks for every step of a song.
inline TakeStep songStep(SongCursor& c, std::int64_t index)
{
    while (index >= c.nextBarStart) {
        c.barStart = c.nextBarStart;
        c.nextBarStart = barAfter(c, c.barStart);
    }
    const std::uint64_t tick = stepTick(index, c.record.division, c.grid);
    if (c.tempoIndex < c.record.tempos.size() && c.record.tempos[c.tempoIndex].tick <= tick) {
        while (c.tempoIndex < c.record.tempos.size() && c.record.tempos[c.tempoIndex].tick <= tick) {
            c.micros = c.record.tempos[c.tempoIndex++].micros;
        }
        c.bpm = curveBpmOf(c.micros);
        c.ticksPerMs = ticksPerMsOf(c.micros);
    }
    TakeStep step;
    step.index = index;
    step.place = static_cast<int>(index - c.barStart);
    step.barSteps = static_cast<int>(std::min<std::int64_t>(c.nextBarStart - c.barStart, kMostSongSteps));
    step.bpm = c.bpm;
    step.ticksPerMs = c.ticksPerMs;
    const auto i = static_cast<std::size_t>(index);
    step.groups = c.songSteps.groups[i];
    step.sounding = c.songSteps.sounding[i];
    step.notesFrom = c.songSteps.firstNote[i];
    step.notesTo = c.songSteps.firstNote[i + 1];
    const int snare = c.songSteps.loudestSnare[i];
    step.ghosts = static_cast<std::uint8_t>(snare != 0 && snare <= c.ghostMost ? 1u << kSnareGroup : 0u);
    return step;
}

// The step of index, which is the one after the last asked for. A song's
// cursor moves on: the source is not const, whatever cppcheck sees through
// the optional.
// cppcheck-suppress constParameter
inline TakeStep stepAt(StepSource& source, std::int64_t index)
{
    return source.song ? songStep(*source.song, index) : patternStep(source, index);
}

// What the feel draws for a step. Made once for a take and drawn into at
// every step: a preset gives the offsets and its velocity draws, a groove
// the offsets and its velocity offsets; neither touches the other's.
struct StepDraw {
    GroupOffsets offset{};                                // ticks at 480 a quarter after the step's start
    std::array<std::int32_t, kVoiceCount> velocityDraw{}; // a preset's, added to a level's velocity
    GrooveStep groove;                                    // a groove's: its velocityBy added to a voice's velocity
};

// The feel of a take being played: the preset's timing or the groove's,
// the random draws and what carries from step to step.
struct FeelPlayer {
    FeelPlayer() = default;
    FeelPlayer(const FeelPlayer&) = delete;
    FeelPlayer& operator=(const FeelPlayer&) = delete;
    const TakeFeel* feel = nullptr;
    int stepTicks = kStepTicks;
    PresetTiming preset;
    Groove natural;                 // --natural's, played as a groove is
    Groove scaled;                  // the groove played with --amount
    const Groove* played = nullptr; // the groove played: the take's or --natural's; none: the preset's values
    double scale = 1.0;
    std::map<int, JitterCurve> curves;  // by tempo: it changes seldom
    const JitterCurve* curve = nullptr; // the last asked for
    int curveBpm = 0;
    GroovePlay groove;
    int headroom = 0; // a groove's, in ticks
    VelocityMemory memory;
    RandomSource rng;                     // a preset's draws
    GrooveRandom grooveRng;               // a groove's
    bool drifting = false;                // the steps' starts wander
    double driftTicks = 0;                // the drift's spread
    const std::int16_t* starts = nullptr; // the drift's start of each step, when drifting
    UnseenPlaces unseen{};                // a learned groove's places the take plays and it never saw
    double drifted = 0;                   // a groove's drift summed over the steps that play
    std::int64_t playing = 0;             // and those steps
};

// Ready to play a take of steps steps whose main tempo is mainTempo. Where
// it is drifting, the caller makes the drift's starts (makeDrift, of
// driftTicks) and gives them to the player.
void startPlayer(FeelPlayer& player, const TakeFeel& feel, const GrooveParams& params, Grid grid, std::uint32_t seed,
                 std::int64_t steps, int mainTempo);

void drawStep(FeelPlayer& player, const TakeStep& step, StepDraw& draw);

// Whether the feel plays ghost notes apart, so that the steps must say which they are.
inline bool playsGhosts(const FeelPlayer& player) { return player.played != nullptr && player.played->ghostMs != 0; }

// The shift a groove's take is moved back by: its headroom and the drift's
// mean over the steps that play.
std::int32_t grooveShiftOf(const FeelPlayer& player);

} // namespace tokka
