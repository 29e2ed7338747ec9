// Group coincidence blending: groups that play in the same step have their
// offsets reconciled, and groups that meet sound together.
#pragma once

#include "groove/voices.h"

namespace tokka {

// Rewrites the step's offsets in place. Where the blended pair ends equal and
// non-zero, the pair (and in a step of all three groups, the cymbal) goes to
// 0 and the common offset is returned: the stream then writes it as the
// step's coincidence spacer. Returns 0 otherwise.
int blendPlayingGroups(GroupOffsets& offsets, const GroupsPlaying& playing);

// A group alone in its step has nothing to blend with: most steps of a kick
// or snare pass end here without a call.
inline int blendGroups(GroupOffsets& offsets, const GroupsPlaying& playing)
{
    const int count = int{playing[0]} + int{playing[1]} + int{playing[2]};
    return count < 2 ? 0 : blendPlayingGroups(offsets, playing);
}

} // namespace tokka
