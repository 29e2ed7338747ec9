// The pass driver: one pass per output file, each building its whole file in
// memory from the run's one reading of the pattern and the run's one seed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/files.h"
#include "console/settings.h"
#include "input/pattern.h"
#include "midi/buffer.h"

namespace tokka {

// The files of a run, built in memory before any of them is written.
struct RunFiles {
    std::array<ByteBuffer, 3> byPass; // by pass index; only the run's passes are filled
    int mistakes = 0;                 // rest deltas that came out negative (written as 0)
};

// The first pass index: 0 (kick) in 4-mic mode, else 2 (full) alone.
int firstPass(const RunSettings& settings);

// The output name of a pass.
const std::string& passOutputName(const RunSettings& settings, int pass);

// Renders one pass of the pattern into file. Returns the number of rest
// deltas that came out negative.
int renderPass(const RunSettings& settings, const GrooveParams& params, int pass, const PatternTable& table,
               std::uint32_t seed, ByteBuffer& file);

// Renders every pass of the run, all from the same seed.
void renderRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table,
               std::uint32_t seed, RunFiles& files);

// The run's files with their names, in pass order.
std::vector<OutputFile> outputsOf(const RunSettings& settings, const RunFiles& files);

} // namespace tokka
