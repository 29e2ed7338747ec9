// Group coincidence blending: groups that play in the same step have their
// offsets reconciled, and groups that meet sound together.
#pragma once

#include "groove/voices.h"

namespace tokka {

// Rewrites the step's offsets in place. Where the blended pair ends equal and
// non-zero, the pair (and in a step of all three groups, the cymbal) goes to
// 0 and the common offset is returned: the stream then writes it as the
// step's coincidence spacer. Returns 0 otherwise.
int blendGroups(GroupOffsets& offsets, const GroupsPlaying& playing);

} // namespace tokka
