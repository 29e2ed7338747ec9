// What a run is: the dialogue's answers and the ten humanising values. Filled
// once by the dialogue and read-only for everything that renders.
#pragma once

#include <cstdint>
#include <string>

namespace tokka {

// One output file with every voice, or three, one per microphone of the kit.
enum class OutputMode : std::uint8_t { OneFile, FourMic };

// Straight sixteenths, or shuffle steps of a third of an eighth.
enum class Grid : std::uint8_t { Straight, Shuffle };

// The dialogue asks both as numbers: 1 is yes, any other number no.
constexpr OutputMode outputModeOf(std::int32_t answer)
{
    return answer == 1 ? OutputMode::FourMic : OutputMode::OneFile;
}
constexpr Grid gridOf(std::int32_t answer) { return answer == 1 ? Grid::Shuffle : Grid::Straight; }

constexpr int kTicksPerQuarterNote = 480;
constexpr int kStepTicks = 120;       // a sixteenth at 480 ticks per quarter
constexpr int kShuffleStepTicks = 80; // a third of an eighth

constexpr int stepTicksOf(Grid grid) { return grid == Grid::Shuffle ? kShuffleStepTicks : kStepTicks; }

// Steps in a quarter note: sixteenths, or thirds of an eighth.
constexpr int stepsPerQuarterOf(Grid grid) { return kTicksPerQuarterNote / stepTicksOf(grid); }
static_assert(stepsPerQuarterOf(Grid::Straight) == 4 && stepsPerQuarterOf(Grid::Shuffle) == 6, "whole steps a quarter");

// 2/3 rounded to double precision (bit pattern 0x3FE5555555555555): offsets
// drawn for a straight step are scaled into a shuffle step.
constexpr double kShuffleScale = 2.0 / 3.0;

constexpr double shuffleScaleOf(Grid grid) { return grid == Grid::Shuffle ? kShuffleScale : 1.0; }

// How much of what a feel adds to the grid and the typed velocities a take
// keeps: 0 none, 1 all of it (the take as without --amount), up to 2.
struct FeelAmount {
    double timing = 1;
    double velocity = 1;
};

constexpr double kMostAmount = 2;

// Swing on the straight grid: the "&" of each beat at percent of the beat,
// its sixteenths with it ("e" and "a" halfway into each half), or each
// pair of sixteenths, the second at percent of their eighth. 50 is straight.
enum class SwingOf : std::uint8_t { Eighths, Sixteenths };
struct Swing {
    double percent = 50;
    SwingOf of = SwingOf::Eighths;
};

constexpr double kLeastSwing = 50;
constexpr double kMostSwing = 75;

constexpr bool swings(const Swing& swing) { return swing.percent != kLeastSwing; }

// Ticks at 480 a quarter that swing moves a straight step at place in its
// bar later, rounded to the nearest.
inline int swingTicks(const Swing& swing, int place)
{
    const double eighth = (swing.percent / 100 - 0.5) * kTicksPerQuarterNote; // the "&"'s move
    const int q = place % 4;
    const double ticks = swing.of == SwingOf::Eighths ? (q == 2   ? eighth
                                                         : q == 0 ? 0
                                                                  : eighth / 2)
                                                      : (q % 2 == 1 ? eighth / 2 : 0);
    return static_cast<int>(ticks < 0 ? ticks - 0.5 : ticks + 0.5);
}

// How a take sits against the grid and moves in time: options of the
// command line, none of which the dialogue asks.
struct FeelOptions {
    bool onGrid = false;   // the take moved earlier, so that the cymbals sit on the grid on average
    bool separate = false; // groups that meet in a step keep their own offsets: no blending
    double driftMs = -1;   // standard deviation of a slow drift all groups share; < 0: none given
    bool natural = false;  // on the grid, separate, drifting, and part of each step's jitter shared
    FeelAmount amount;     // --amount
    Swing swing;           // --swing, --swing-sixteenths
};

constexpr double kMaxDriftMs = 30;

struct Groove;

// How a take is played, decided once at the top from the command line, the
// dialogue and what is played: nothing below decides it again.
struct TakeFeel {
    const Groove* groove = nullptr; // played in place of the preset's values
    bool natural = false;           // the jitter divided among a shared part, a drift and each group's own
    bool onGrid = false;            // the take moved earlier, so that its cymbals sit on the grid on average
    bool separate = false;          // groups that meet in a step keep their own offsets
    double driftMs = -1;            // the drift given; < 0: none given (--natural's own, or none)
    bool noteVelocities = false;    // a song's: each note varies about its own velocity, after its step's timing
    FeelAmount amount;              // how much of what the feel adds the take keeps
    Swing swing;                    // the straight grid swung, before the feel
};

// A preset's feel by the feel options: --natural is on the grid, unblended
// and drifting; the others each add their own.
constexpr TakeFeel presetFeel(const FeelOptions& options)
{
    TakeFeel feel;
    feel.natural = options.natural;
    feel.onGrid = options.onGrid || options.natural;
    feel.separate = options.separate || options.natural;
    feel.driftMs = options.driftMs;
    feel.amount = options.amount;
    feel.swing = options.swing;
    return feel;
}

// What the command line chooses for a run beside the dialogue's answers:
// one record from the parser to the plan.
struct RunChoices {
    FeelOptions feel;
    int drumChannel = 10;           // 1..16: the channel a MIDI pattern's drums are read from
    const Groove* groove = nullptr; // --groove: the feel of its own the run plays, in place of the preset's
};

struct RunSettings {
    std::string inputName; // pattern file
    OutputMode mode = OutputMode::OneFile;
    std::string kickOutName;     // four-mic mode: the kick file
    std::string snareOutName;    // four-mic mode: the snare file
    std::string overheadOutName; // four-mic mode: every other voice
    std::string outputName;      // one-file mode: the one output
    Grid grid = Grid::Straight;
    std::int32_t presetChoice = 0; // 0..4
    std::int32_t tempo = 120;      // beats per minute, 40..255
    RunChoices choices;            // as the command line gave them
    TakeFeel feel;                 // as the console decided it from them
};

// Field order is the preset file's order and the echo's order.
struct GrooveParams {
    std::int32_t velocityJitter = 0; // 0..7
    std::int32_t kickOffset = 0;     // ticks, 0..60
    std::int32_t kickJitter = 0;     // 0..60
    std::int32_t snareOffset = 0;    // ticks, 0..60
    std::int32_t snareJitter = 0;    // 0..60
    std::int32_t cymbalOffset = 0;   // ticks, 0..60
    std::int32_t cymbalJitter = 0;   // 0..60
    std::int32_t rockShift = 0;      // ticks, -60..60
    std::int32_t metalShift = 0;     // ticks, -60..60
    std::int32_t funkShift = 0;      // ticks, -60..60
};

constexpr int kGrooveParamCount = 10;
// The last three fields are the genre shifts, which a shuffle grid has no
// straight-sixteenth positions for: they are neither asked nor kept there.
constexpr int kShiftCount = 3;
constexpr int kFirstShift = kGrooveParamCount - kShiftCount;

// The fields in their fixed order, for readers and echoes that walk all ten.
constexpr std::int32_t GrooveParams::*kGrooveFields[kGrooveParamCount] = {
    &GrooveParams::velocityJitter, &GrooveParams::kickOffset,   &GrooveParams::kickJitter,   &GrooveParams::snareOffset,
    &GrooveParams::snareJitter,    &GrooveParams::cymbalOffset, &GrooveParams::cymbalJitter, &GrooveParams::rockShift,
    &GrooveParams::metalShift,     &GrooveParams::funkShift,
};
static_assert(kGrooveFields[kFirstShift] == &GrooveParams::rockShift, "the shifts are the last fields");

// The fields a run on this grid takes: on a shuffle grid, all but the shifts.
constexpr int fieldsTaken(Grid grid) { return grid == Grid::Shuffle ? kFirstShift : kGrooveParamCount; }

// The values as a run on this grid takes them: the fields it does not take are 0.
constexpr GrooveParams takenOn(GrooveParams params, Grid grid)
{
    for (int i = fieldsTaken(grid); i < kGrooveParamCount; ++i) {
        params.*kGrooveFields[i] = 0;
    }
    return params;
}

struct ParamRange {
    std::int32_t low;
    std::int32_t high;
};

// Accepted range of each field, in field order.
constexpr ParamRange kParamRanges[kGrooveParamCount] = {
    {0, 7}, {0, 60}, {0, 60}, {0, 60}, {0, 60}, {0, 60}, {0, 60}, {-60, 60}, {-60, 60}, {-60, 60},
};

// The accepted range of a field, by its name.
constexpr ParamRange rangeOf(std::int32_t GrooveParams::*field)
{
    int i = 0;
    while (i + 1 < kGrooveParamCount && kGrooveFields[i] != field) {
        ++i;
    }
    return kParamRanges[i];
}

// A value brought into its field's range.
constexpr std::int32_t inRange(std::int32_t GrooveParams::*field, std::int64_t value)
{
    const ParamRange r = rangeOf(field);
    return static_cast<std::int32_t>(value < r.low ? r.low : value > r.high ? r.high : value);
}

constexpr int kMinTempo = 40;
constexpr int kMaxTempo = 255;

} // namespace tokka
