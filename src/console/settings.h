// The answers of the dialogue: run settings and the ten humanising values.
// Filled once by the dialogue and read-only for every pass.
#pragma once

#include <cstdint>
#include <string>

namespace tokka {

// 2/3 rounded to double precision (bit pattern 0x3FE5555555555555).
constexpr double kShuffleScale = 2.0 / 3.0;

struct RunSettings {
    std::string inputName;       // pattern file
    std::int32_t fourMic = 0;    // 1 = three output files; any other value = one
    std::string kickOutName;     // 4-mic mode: kick pass output
    std::string snareOutName;    // 4-mic mode: snare pass output
    std::string overheadOutName; // 4-mic mode: full pass output
    std::string outputName;      // single-file mode: the one output
    std::int32_t shuffle = 0;    // 1 = shuffle mode (80-tick steps)
    double shuffleScale = 1.0;   // kShuffleScale in shuffle mode, else exactly 1.0
    std::int32_t presetChoice = 0; // 0..4
    std::int32_t tempo = 120;    // beats per minute, 40..255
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

// The fields in their fixed order, for readers and echoes that walk all ten.
constexpr std::int32_t GrooveParams::*kGrooveFields[kGrooveParamCount] = {
    &GrooveParams::velocityJitter, &GrooveParams::kickOffset,   &GrooveParams::kickJitter,
    &GrooveParams::snareOffset,    &GrooveParams::snareJitter,  &GrooveParams::cymbalOffset,
    &GrooveParams::cymbalJitter,   &GrooveParams::rockShift,    &GrooveParams::metalShift,
    &GrooveParams::funkShift,
};

struct ParamRange {
    std::int32_t low;
    std::int32_t high;
};

// Accepted range of each field, in field order.
constexpr ParamRange kParamRanges[kGrooveParamCount] = {
    {0, 7}, {0, 60}, {0, 60}, {0, 60}, {0, 60}, {0, 60}, {0, 60}, {-60, 60}, {-60, 60}, {-60, 60},
};

constexpr int kMinTempo = 40;
constexpr int kMaxTempo = 255;

} // namespace tokka
