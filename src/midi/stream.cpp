// The drum event stream, through a ByteBuffer for callers outside the walk.
#include "midi/stream.h"

namespace tokka {

int writeVarLen(ByteBuffer& buf, std::uint32_t value)
{
    std::uint8_t* const begin = roomAt(buf, 4);
    int width = 0;
    commitBytes(buf, static_cast<std::size_t>(walk::putVarLen(begin, value, width) - begin));
    return width;
}

bool closeStep(ByteBuffer& buf, DrumStreamState& state, int stepIndex, int stepCount, int notesInStep,
               const GroupsPlaying& playing, bool nextStepPlays, const GroupOffsets& offsets, int stepTicks)
{
    std::uint8_t* const p = roomAt(buf, kMaxStepBytes);
    bool valid = true;
    const std::uint8_t* const end =
        walk::closeStep(p, state, stepIndex, stepCount, notesInStep, playing, nextStepPlays, offsets, stepTicks, valid);
    buf.pos = static_cast<std::size_t>(end - dataOf(buf));
    truncateAtPos(buf);
    return valid;
}

} // namespace tokka
