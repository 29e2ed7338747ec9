// The files a run writes: one pass per file, each with the voices it keeps.
// The one table of passes; everything that walks a run's files walks it.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "model/settings.h"
#include "model/voices.h"

namespace tokka {

struct Pass {
    VoiceSet voices;
    std::string RunSettings::*output; // the answer that names its file
    const char* silence;              // what the pattern lacks when the file holds no notes
};

constexpr std::size_t kMaxPasses = 3;

// Kick, snare and overheads, in the order the files are asked for.
constexpr std::array<Pass, kMaxPasses> kFourMicPasses = {{
    {VoiceSet::Kick, &RunSettings::kickOutName, "the pattern has no kick"},
    {VoiceSet::Snare, &RunSettings::snareOutName, "the pattern has no snare"},
    {VoiceSet::Overhead, &RunSettings::overheadOutName, "the pattern has no voice for the overhead file"},
}};

constexpr Pass kOneFilePass = {VoiceSet::Every, &RunSettings::outputName, "the pattern plays nothing"};

struct PassList {
    const Pass* first;
    std::size_t count;
    const Pass* begin() const { return first; }
    const Pass* end() const { return first + count; }
};

constexpr PassList passesOf(OutputMode mode)
{
    return mode == OutputMode::FourMic ? PassList{kFourMicPasses.data(), kFourMicPasses.size()}
                                       : PassList{&kOneFilePass, 1};
}

} // namespace tokka
