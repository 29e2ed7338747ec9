// The drum event stream: one step's group blocks, gate tick and note-offs,
// then the step's closing delta, with empty steps folded into rest deltas;
// and the walk that does this for every step of a pass.
#pragma once

#include <array>
#include <cstdint>

#include "groove/blend.h"
#include "groove/timing.h"
#include "groove/voices.h"
#include "midi/buffer.h"
#include "midi/smf.h"

namespace tokka {

struct DrumStreamState {
    std::int32_t eventCount = 0;  // four-byte units: leads, note-ons, note-offs
    std::int32_t extraBytes = 0;  // spacers, the first-step lead, widened rest deltas
    GroupsPlaying lead{};         // by group: a lead was written and not cleared since
    GroupOffsets heldOffsets{};   // ticks: offsets of the most recent step with notes
    std::int32_t coincidenceOffset = 0; // ticks, delta of the last coincidence spacer
    std::int32_t restRun = 0;     // empty steps folded into the current rest; -1 during a leading one
    int lastDeltaWidth = 0;       // bytes of the delta written last, 0..4
    bool firstStepEmpty = false;  // the pass began with empty steps and no notes came yet
};

// The most bytes a step can add: a spacer, three leads, twelve note-ons and
// twelve note-offs, and the three bytes by which a rest after it can widen
// its last delta.
constexpr std::size_t kMaxStepBytes = std::size_t{4} * (1 + 3 + 12 + 12) + 3;

// The most bytes a pass of stepCount steps can write, the frame, the
// first-step lead and the trailer included: room for it up front means the
// file is never copied while it grows.
constexpr std::size_t maxFileSize(int stepCount)
{
    return kStreamStart + kMaxStepBytes * static_cast<std::size_t>(stepCount) + 3 + kTrailerSize;
}

// Appends the coincidence spacer 99 24 00 offset, which makes the groups that
// follow in the step sound together at that offset.
void writeCoincidenceSpacer(ByteBuffer& buf, DrumStreamState& state, std::int32_t offset);

// Appends the step's group blocks for the kept voices, turns the last
// note-on's delta into the one-tick gate and appends the note-offs. Returns
// the number of note-ons.
int writeStepEvents(ByteBuffer& buf, DrumStreamState& state, const KeptVoices& kept, const Velocities& velocity,
                    const GroupsPlaying& playing, const GroupOffsets& offsets);

// Writes value as a variable-length quantity at the write position; returns its width.
int writeVarLen(ByteBuffer& buf, std::uint32_t value);

// Completes the step so that it lasts exactly stepTicks: a remainder delta over
// the last note-off, or an empty step folded into the rest delta written last.
// Returns false when a rest delta came out negative (written as 0 then).
bool closeStep(ByteBuffer& buf, DrumStreamState& state, int stepIndex, int stepCount, int notesInStep,
               const GroupsPlaying& playing, bool nextStepPlays, const GroupOffsets& offsets, int stepTicks);

// One step as a pass walks it.
struct WalkStep {
    Velocities velocity{};  // of every voice; the walk reads the kept ones only
    GroupsPlaying playing{};
    GroupOffsets offsets{}; // before blending
};

// Walks the steps of a pass in order: blends each step's offsets, writes its
// spacer, events and closing delta. stepAt(i, step) fills in step i; each
// step is asked for once, the next one before the current one is closed.
// Returns the number of rest deltas that came out negative.
template <typename StepAt>
int writeSteps(ByteBuffer& buf, DrumStreamState& state, const KeptVoices& kept, int stepCount, int stepTicks,
               StepAt&& stepAt)
{
    int mistakes = 0;
    // Two steps filled in place, the current and the next: copying a step
    // whole reads back small fields as one wide load, which stalls.
    WalkStep steps[2];
    if (stepCount > 0) {
        stepAt(0, steps[0]);
    }
    for (int i = 0; i < stepCount; ++i) {
        WalkStep& step = steps[i & 1];
        WalkStep& next = steps[(i + 1) & 1];
        const bool last = i + 1 == stepCount;
        if (!last) {
            stepAt(i + 1, next);
        }
        const std::int32_t coincidence = blendGroups(step.offsets, step.playing);
        if (coincidence != 0) {
            writeCoincidenceSpacer(buf, state, coincidence);
        }
        const int notes = writeStepEvents(buf, state, kept, step.velocity, step.playing, step.offsets);
        const bool nextPlays = !last && anyPlays(next.playing);
        if (!closeStep(buf, state, i, stepCount, notes, step.playing, nextPlays, step.offsets, stepTicks)) {
            ++mistakes;
        }
    }
    return mistakes;
}

} // namespace tokka
