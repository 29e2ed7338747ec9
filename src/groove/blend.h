// Group coincidence blending: groups that play in the same step have their
// offsets reconciled, and groups that meet sound together after a spacer.
#pragma once

#include "groove/timing.h"
#include "midi/buffer.h"
#include "midi/stream.h"

namespace tokka {

// Rewrites the step's offsets in place. Where the blended pair ends equal and
// non-zero, appends the spacer 99 24 00 offset, sets coincidenceOffset and
// counts the spacer in extraBytes. Call before any other byte of the step.
void blendGroups(StepTiming& timing, const GroupsPlaying& playing, ByteBuffer& buf,
                 DrumStreamState& state);

} // namespace tokka
