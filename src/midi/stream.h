// The drum event stream: one step's group blocks, gate tick and note-offs,
// then the step's closing delta, with empty steps folded into rest deltas;
// and the walk that does this for every step of a pass.
#pragma once

#include <array>
#include <cstdint>

#include "groove/voices.h"
#include "midi/buffer.h"
#include "midi/smf.h"

namespace tokka {

struct DrumStreamState {
    std::int32_t eventCount = 0;  // four-byte units: leads, note-ons, note-offs
    std::int32_t extraBytes = 0;  // spacers, the first-step lead, widened rest deltas
    unsigned leads = 0;           // bit g: group g's lead was written and has not been cleared since
    std::int32_t heldLeadTicks = 0; // ticks the leads of the most recent step with notes carry
    std::int32_t coincidenceOffset = 0; // ticks, delta of the last coincidence spacer
    std::int32_t restRun = 0;     // empty steps folded into the current rest; -1 during a leading one
    int lastDeltaWidth = 0;       // bytes of the delta written last, 0..4
    bool firstStepEmpty = false;  // the pass began with empty steps and no notes came yet
};

// The most bytes a step can add: a spacer, three leads, twelve note-ons and
// twelve note-offs, and the three bytes by which a rest after it can widen
// its last delta.
constexpr std::size_t kMaxStepBytes = std::size_t{4} * (1 + 3 + 12 + 12) + 3;

// The most bytes the steps of a pass can write, the first-step lead included.
constexpr std::size_t maxStreamSize(int stepCount)
{
    return kMaxStepBytes * static_cast<std::size_t>(stepCount) + 3;
}

// The most bytes a pass of stepCount steps can write, the frame and the
// trailer included: room for it up front means the file is never copied
// while it grows.
constexpr std::size_t maxFileSize(int stepCount) { return kStreamStart + maxStreamSize(stepCount) + kTrailerSize; }

// Writes value as a variable-length quantity at the write position; returns its width.
int writeVarLen(ByteBuffer& buf, std::uint32_t value);

// Folds an empty step into the rest delta written last, at the end of the
// data. Returns false when the rest came out negative (written as 0 then).
bool foldEmptyStep(ByteBuffer& buf, DrumStreamState& state, int stepIndex, int stepCount, bool nextStepPlays,
                   int stepTicks);

// One step as every pass of a run plays it.
struct StepPlan {
    Velocities velocity;                          // of every voice; 0 where it is silent
    std::array<std::uint8_t, kGroupCount> offset; // ticks, before blending; read only where the group plays
    std::uint16_t sounding;                       // soundingBits of velocity
};

// Walks the steps of a pass in order: blends each step's offsets, writes its
// spacer, events and closing delta, for the voices of the set. A group plays
// in a step when one of its kept voices sounds; the offsets of the others
// are not read. Returns the number of rest deltas that came out negative.
int writeSteps(ByteBuffer& buf, DrumStreamState& state, VoiceSet voices, const StepPlan* steps, int stepCount,
               int stepTicks);

} // namespace tokka
