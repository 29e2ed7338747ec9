// The pattern file reader: one step per line, twelve levels per line,
// masked to the voices of the current pass.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "groove/voices.h"

namespace tokka {

constexpr int kMaxSteps = 4096;
constexpr int kMaxLevel = 9;

constexpr int kKickPass = 0;
constexpr int kSnarePass = 1;
constexpr int kFullPass = 2;

// Column-wise, so a step walk reads one column at a time. Rows from stepCount
// on hold nothing defined, and are not cleared: the table is large.
struct PatternTable {
    std::array<std::array<std::int32_t, kMaxSteps>, kVoiceCount> levels; // [column - 1][step], 0..9
    std::array<std::int32_t, kMaxSteps> kickGroupSum;   // Kick + PedalHiHat + Crash
    std::array<std::int32_t, kMaxSteps> snareGroupSum;  // Snare + the toms, SideStick, Cowbell
    std::array<std::int32_t, kMaxSteps> cymbalGroupSum; // OpenHiHat + ClosedHiHat + Ride
    std::int32_t stepCount = 0; // rows 0..stepCount-1 hold the steps
};

// Whether a voice is stored in a pass; in single-file mode every voice is.
bool voiceInPass(Voice voice, int fourMic, int pass);

// Reads every step line of the text into table, storing the voices of the
// pass only and the group sums of the stored levels. Lines starting with 'A'
// are headings. On a malformed line returns false with detail
// "name:line: what was wrong".
bool readPattern(std::string_view text, std::string_view fileName, int fourMic, int pass,
                 PatternTable& table, std::string& detail);

} // namespace tokka
