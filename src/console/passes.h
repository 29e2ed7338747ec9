// The pass driver: one pass per output file, each building its whole file in
// memory from the run's one reading of the pattern and the run's one seed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/files.h"
#include "console/settings.h"
#include "groove/timing.h"
#include "input/pattern.h"
#include "midi/buffer.h"
#include "midi/stream.h"

namespace tokka {

struct RunPlan {
    // The draws do not depend on the pass (every pass takes the same ones
    // from the same seed), so they are drawn once per run.
    std::array<StepPlan, kMaxSteps> steps;
    std::int32_t stepCount = 0;
    int stepTicks = kStepTicks;
};

// Draws every step of the pattern from the seed.
void planRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table,
             std::uint32_t seed, RunPlan& plan);

// The files of a run, built in memory before any of them is written.
struct RunFiles {
    std::array<ByteBuffer, 3> byPass; // by pass index; only the run's passes are filled
    int mistakes = 0;                 // rest deltas that came out negative (written as 0)
};

// The first pass index: 0 (kick) in 4-mic mode, else 2 (full) alone.
int firstPass(const RunSettings& settings);

// The output name of a pass.
const std::string& passOutputName(const RunSettings& settings, int pass);

// Renders one pass of the plan into file. Returns the number of rest deltas
// that came out negative.
int renderPass(const RunSettings& settings, int pass, const RunPlan& plan, ByteBuffer& file);

// Plans the run and renders every pass of it.
void renderRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table,
               std::uint32_t seed, RunPlan& plan, RunFiles& files);

// Sounding notes of a pass with these voices.
int passNoteCount(const RunPlan& plan, const KeptVoices& kept);

// The run's files with their names, in pass order.
std::vector<OutputFile> outputsOf(const RunSettings& settings, const RunFiles& files);

} // namespace tokka
