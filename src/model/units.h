// The units a take is measured in, and the one way each turns into another:
// ticks and milliseconds at a tempo, beats per minute and a file's
// microseconds per quarter, levels and velocities, a group's two values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/pattern_table.h"
#include "model/settings.h"
#include "model/voices.h"

namespace tokka {

// Milliseconds of a tick at bpm beats per minute, for division ticks a quarter.
inline double msPerTickAt(int bpm, int division) { return 60000.0 / bpm / division; }

// Milliseconds of a tick where a file's tempo is micros a quarter.
inline double msPerTickOf(std::uint32_t micros, int division) { return micros / 1000.0 / division; }

// Ticks at 480 a quarter in a millisecond, at bpm or at a file's micros a quarter.
inline double ticksPerMsAt(int bpm) { return kTicksPerQuarterNote * bpm / 60000.0; }
inline double ticksPerMsOf(std::uint32_t micros) { return kTicksPerQuarterNote * 1000.0 / micros; }

// A file's microseconds a quarter as beats per minute, to the nearest; and
// beats per minute as the file holds them, the fraction dropped.
inline int bpmOf(std::uint32_t micros) { return static_cast<int>((60000000 + micros / 2) / micros); }
constexpr std::uint32_t microsOf(int bpm) { return static_cast<std::uint32_t>(60000000 / bpm); }

// The note-on velocity of a level with a draw added; 1..127 for levels 1..9
// and draws within +-7. And the level whose velocity is nearest one given.
// std::lround's rounding, half away from zero, without the library call a
// player would make for every note; the same for every value a take holds
// (the part below a unit of a double under 2^52 is exact).
// In 64 bits, for ticks, where a long may have 32: std::llround's.
constexpr std::int64_t roundedHalfAwayWide(double x)
{
    const auto whole = static_cast<std::int64_t>(x); // toward zero
    const double rest = x - static_cast<double>(whole);
    return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

// As a long, std::lround's, for every value a long holds.
constexpr long roundedHalfAway(double x) { return static_cast<long>(roundedHalfAwayWide(x)); }

constexpr int velocityByte(int level, int draw) { return level * 14 - 6 + draw; }
inline int nearestLevel(double velocity)
{
    return std::clamp(static_cast<int>(std::lround((velocity + 6) / 14)), 1, kMaxLevel);
}

// A timing group's base offset and jitter range among the ten values.
constexpr std::int32_t GrooveParams::*kGroupOffset[kGroupCount] = {
    &GrooveParams::kickOffset, &GrooveParams::snareOffset, &GrooveParams::cymbalOffset};
constexpr std::int32_t GrooveParams::*kGroupJitter[kGroupCount] = {
    &GrooveParams::kickJitter, &GrooveParams::snareJitter, &GrooveParams::cymbalJitter};
static_assert(kKickGroup == 0 && kSnareGroup == 1 && kCymbalGroup == 2, "the fields in the groups' order");

} // namespace tokka
