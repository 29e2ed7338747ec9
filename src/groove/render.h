// The render of a run, in the order the data flows: the plan of every step,
// then for each file the step's groups blended and ordered into events,
// and the events written as the file's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "groove/arrange.h"
#include "groove/plan.h"
#include "midi/buffer.h"
#include "model/passes.h"
#include "model/pattern_table.h"
#include "model/settings.h"

namespace tokka {

// The files of a run, built in memory before any of them is written.
struct RunFiles {
    std::array<ByteBuffer, kMaxPasses> byPass; // in the order of passesOf(mode)
    std::size_t count = 0;
    int mistakes = 0; // rest deltas that came out negative (written as 0)
};

// Renders one file of the plan: the frame, and the events of the set's voices.
// Returns the number of rest deltas that came out negative.
int renderPass(const RunPlan& plan, VoiceSet voices, int tempo, ByteBuffer& file);

// --on-grid's one shift of the whole run, in every file alike, in ticks: it
// puts the first of kOnGridGroups that plays on the grid on average, by the
// mean of the times its notes sound after their places on the grid in the
// file that holds them, rounded to a tick.
std::int32_t onGridShift(OutputMode mode, const RunPlan& plan);

// Plans the run and renders every file of it.
void renderRun(const RunSettings& settings, const GrooveParams& params, const PatternTable& table, std::uint32_t seed,
               RunPlan& plan, RunFiles& files);

} // namespace tokka
