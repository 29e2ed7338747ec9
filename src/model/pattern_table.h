// The pattern as read: the levels of every voice in every step.
#pragma once

#include <array>
#include <cstdint>

#include "model/voices.h"

namespace tokka {

constexpr int kMaxSteps = 4096;
constexpr int kMaxLevel = 9; // levels are 0 (silent) to 9

// One level per voice, by column - 1: 0..kMaxLevel.
using StepLevels = std::array<std::uint8_t, kVoiceCount>;

// Every voice of every step; a pass keeps the voices it renders.
// Rows from stepCount on hold nothing defined.
struct PatternTable {
    std::array<StepLevels, kMaxSteps> steps;
    std::int32_t stepCount = 0; // rows 0..stepCount-1 hold the steps
};

} // namespace tokka
