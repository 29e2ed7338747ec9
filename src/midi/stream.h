// The drum event stream: one step's group blocks, gate tick and note-offs,
// then the step's closing delta, with empty steps folded into rest deltas.
#pragma once

#include <array>
#include <cstdint>

#include "groove/timing.h"
#include "midi/buffer.h"

namespace tokka {

constexpr std::uint8_t kNoteOnChannel10 = 0x99;

struct DrumStreamState {
    std::int32_t eventCount = 0;  // four-byte units: leads, note-ons, note-offs
    std::int32_t extraBytes = 0;  // spacers, the first-step lead, widened rest deltas
    bool kickLead = false;        // a lead of the group was written and not cleared since
    bool snareLead = false;
    bool cymbalLead = false;
    StepTiming heldTiming;        // offsets of the most recent step with notes
    std::int32_t coincidenceOffset = 0; // ticks, delta of the last coincidence spacer
    std::int32_t restRun = 0;     // empty steps folded into the current rest; -1 during a leading one
    int lastDeltaWidth = 0;       // bytes of the delta written last, 0..4
    bool firstStepEmpty = false;  // the pass began with empty steps and no notes came yet
};

// Which groups play in a step, by groupIndex.
using GroupsPlaying = std::array<bool, kGroupCount>;

// Appends the step's group blocks, turns the last note-on's delta into the
// one-tick gate and appends the note-offs. Returns the number of note-ons.
int writeStepEvents(ByteBuffer& buf, DrumStreamState& state,
                    const std::array<std::int32_t, kVoiceCount>& levels, const GroupsPlaying& playing,
                    const StepTiming& timing);

// Writes value as a variable-length quantity at the write position; returns its width.
int writeVarLen(ByteBuffer& buf, std::uint32_t value);

// Completes the step so that it lasts exactly stepTicks: a remainder delta over
// the last note-off, or an empty step folded into the rest delta written last.
// Returns false when a rest delta came out negative (written as 0 then).
bool closeStep(ByteBuffer& buf, DrumStreamState& state, int stepIndex, int stepCount, int notesInStep,
               const GroupsPlaying& playing, bool nextStepPlays, const StepTiming& timing,
               int stepTicks);

} // namespace tokka
