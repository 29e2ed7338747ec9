// The drum event stream and rest folding.
//
// The parts of the walk take and return a plain write position, and the walk
// inlines them, so that the position and the stream state stay in registers
// from step to step instead of going through the buffer.
#include "midi/stream.h"

#include <cstring>

#include "groove/blend.h"

namespace tokka {

namespace {

// Four bytes in file order as one word, written with a single store.
constexpr std::uint32_t unitWord(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return std::uint32_t{b0} << 24 | std::uint32_t{b1} << 16 | std::uint32_t{b2} << 8 | b3;
#else
    return b0 | std::uint32_t{b1} << 8 | std::uint32_t{b2} << 16 | std::uint32_t{b3} << 24;
#endif
}

// Stores one event unit and keeps it only when keep is set: the store costs
// less than a branch on velocities that vary from step to step.
std::uint8_t* putUnitIf(std::uint8_t* p, bool keep, std::uint32_t unit)
{
    std::memcpy(p, &unit, sizeof unit);
    return keep ? p + 4 : p;
}

std::uint8_t* putVarLen(std::uint8_t* p, std::uint32_t value, int& width)
{
    width = 1;
    while (width < 4 && (value >> (7 * width)) != 0) {
        ++width;
    }
    for (int i = width - 1; i > 0; --i) {
        *p++ = static_cast<std::uint8_t>(0x80 | ((value >> (7 * i)) & 0x7F));
    }
    *p++ = static_cast<std::uint8_t>(value & 0x7F);
    return p;
}

constexpr unsigned kKickBit = 1u << kKickGroup;
constexpr unsigned kSnareBit = 1u << kSnareGroup;
constexpr unsigned kCymbalBit = 1u << kCymbalGroup;

// The spacer 99 24 00 offset makes the groups that follow in the step sound
// together at that offset.
std::uint8_t* putCoincidenceSpacer(std::uint8_t* p, DrumStreamState& state, std::int32_t offset)
{
    state.coincidenceOffset = offset;
    state.extraBytes += 4;
    return putUnitIf(p, true, unitWord(kNoteOnChannel10, kKickAnchorNote, 0, static_cast<std::uint8_t>(offset)));
}

// The voices of a set in the orders the stream writes them, known when
// compiling: the walk's loops over a pass's voices unroll into straight
// stores of constant units.
template <VoiceSet Set>
constexpr KeptVoices kKept = keptVoices(voiceMask(Set));

// One group's block: a lead (a silent note-on whose delta carries the group's
// offset) where the offset is not 0, then the note-ons of its members that sound.
template <VoiceSet Set>
std::uint8_t* putBlock(std::uint8_t* p, std::size_t g, const Velocities& velocity, const GroupOffsets& offsets,
                       unsigned& leads)
{
    constexpr const KeptVoices& kept = kKept<Set>;
    const bool hasLead = offsets[g] != 0;
    p = putUnitIf(p, hasLead, unitWord(kNoteOnChannel10, kGroups[g].anchorNote, 0, static_cast<std::uint8_t>(offsets[g])));
    leads |= hasLead ? 1u << g : 0u;
    for (int m = 0; m < kept.memberCount[g]; ++m) {
        const auto v = static_cast<std::size_t>(kept.members[g][static_cast<std::size_t>(m)]);
        p = putUnitIf(p, velocity[v] != 0, unitWord(kNoteOnChannel10, kVoices[v].note, velocity[v], 0));
    }
    return p;
}

// The step's group blocks, the last note-on's delta turned into the one-tick
// gate, then the note-offs. Ties: kick before snare and cymbal, cymbal before
// snare; with all three the cymbal block always stands between the other two.
template <VoiceSet Set>
std::uint8_t* putStepEvents(std::uint8_t* p, DrumStreamState& state, const Velocities& velocity, unsigned playing,
                            const GroupOffsets& t, bool& hasNotes)
{
    constexpr const KeptVoices& kept = kKept<Set>;
    constexpr std::size_t K = kKickGroup;
    constexpr std::size_t S = kSnareGroup;
    constexpr std::size_t C = kCymbalGroup;
    std::uint8_t* const start = p;
    // Each block with its group known here, so that its voices are too.
    auto block = [&](std::size_t g) { p = putBlock<Set>(p, g, velocity, t, state.leads); };
    switch (playing) {
    case kKickBit | kSnareBit | kCymbalBit:
        if (t[S] < t[K]) {
            block(S);
            block(C);
            block(K);
        } else {
            block(K);
            block(C);
            block(S);
        }
        break;
    case kKickBit | kSnareBit:
        if (t[S] < t[K]) {
            block(S);
            block(K);
        } else {
            block(K);
            block(S);
        }
        break;
    case kKickBit | kCymbalBit:
        if (t[C] < t[K]) {
            block(C);
            block(K);
        } else {
            block(K);
            block(C);
        }
        break;
    case kSnareBit | kCymbalBit:
        if (t[C] <= t[S]) {
            block(C);
            block(S);
        } else {
            block(S);
            block(C);
        }
        break;
    case kKickBit:
        block(K);
        break;
    case kSnareBit:
        block(S);
        break;
    case kCymbalBit:
        block(C);
        break;
    default:
        break;
    }
    std::uint8_t* const lastNoteOn = p;
    for (int i = 0; i < kept.noteOffCount; ++i) {
        const auto v = static_cast<std::size_t>(kept.noteOffs[static_cast<std::size_t>(i)]);
        p = putUnitIf(p, velocity[v] != 0, unitWord(kNoteOnChannel10, kVoices[v].note, 0, 0));
    }
    hasNotes = p != lastNoteOn;
    if (hasNotes) {
        // The gate: note-offs sound one tick after the step's last note-on.
        lastNoteOn[-1] = 1;
    }
    state.eventCount += static_cast<std::int32_t>(static_cast<std::size_t>(p - start) / 4);
    return p;
}

// A step with notes ends with the rest of its time, written over the delta
// of its last note-off. The gate tick already took one tick of the step, the
// spacer and the leads written in it their offsets.
void closeStepWithNotes(std::uint8_t* p, DrumStreamState& state, unsigned playing, std::int32_t leadTicks,
                        int stepTicks)
{
    state.lastDeltaWidth = 1;
    state.firstStepEmpty = false;
    state.restRun = 0;
    state.heldLeadTicks = leadTicks;
    state.leads &= playing;
    p[-1] = static_cast<std::uint8_t>(stepTicks - 1 - state.coincidenceOffset - leadTicks);
}

// A step without notes writes no event: the delta written last is rewritten
// one step longer. Clears valid when the rest came out negative. Marked
// inline: left as a call, it would keep the walk's state in memory.
inline std::uint8_t* foldEmptyStepAt(std::uint8_t* p, DrumStreamState& state, int stepIndex, int stepCount,
                                     bool nextStepPlays, int stepTicks, bool& valid)
{
    if (stepIndex == 0) {
        state.firstStepEmpty = true;
        --state.restRun;
        // The first-step lead: a silent kick at time 0 whose delta will carry the rest.
        *p++ = kNoteOnChannel10;
        *p++ = kKickAnchorNote;
        *p++ = 0;
        state.extraBytes += 4;
    }
    const bool restContinues = stepIndex != stepCount - 1 && !nextStepPlays;
    p -= state.lastDeltaWidth;
    std::int32_t rest = (state.restRun + 1) * stepTicks + stepTicks - 1 - state.heldLeadTicks - state.coincidenceOffset;
    if ((state.leads & kKickBit) == 0) {
        // The base leaves a tick to the gate of the step before; a rest that
        // opens the pass follows no gate and takes that tick back.
        rest += state.firstStepEmpty ? 1 : 0;
    }
    valid = rest >= 0;
    if (!valid) {
        // Cannot arise from valid offsets; keep the stream a valid quantity.
        rest = 0;
    }
    int width = 0;
    p = putVarLen(p, static_cast<std::uint32_t>(rest), width);
    ++state.restRun;
    state.lastDeltaWidth = width;
    // Only the last rewrite of a run counts: the narrower ones were overwritten.
    if (!restContinues) {
        state.extraBytes += width - 1;
    }
    return p;
}

} // namespace

int writeVarLen(ByteBuffer& buf, std::uint32_t value)
{
    std::uint8_t* const begin = roomAt(buf, 4);
    int width = 0;
    commitBytes(buf, static_cast<std::size_t>(putVarLen(begin, value, width) - begin));
    return width;
}

bool foldEmptyStep(ByteBuffer& buf, DrumStreamState& state, int stepIndex, int stepCount, bool nextStepPlays,
                   int stepTicks)
{
    std::uint8_t* const p = roomAt(buf, kMaxStepBytes);
    bool valid = true;
    const std::uint8_t* const end = foldEmptyStepAt(p, state, stepIndex, stepCount, nextStepPlays, stepTicks, valid);
    buf.pos = static_cast<std::size_t>(end - dataOf(buf));
    truncateAtPos(buf);
    return valid;
}

namespace {

template <VoiceSet Set>
int walkSteps(ByteBuffer& buf, DrumStreamState& state, const StepPlan* steps, int stepCount, int stepTicks)
{
    constexpr const KeptVoices& kept = kKept<Set>;
    constexpr unsigned keptBits = kept.bits[0] | kept.bits[1] | kept.bits[2];
    std::uint8_t* const begin = roomAt(buf, maxStreamSize(stepCount));
    std::uint8_t* p = begin;
    DrumStreamState s = state;
    int mistakes = 0;
    for (int i = 0; i < stepCount; ++i) {
        const StepPlan& step = steps[i];
        const unsigned playing = unsigned{(step.sounding & kept.bits[kKickGroup]) != 0} << kKickGroup |
                                 unsigned{(step.sounding & kept.bits[kSnareGroup]) != 0} << kSnareGroup |
                                 unsigned{(step.sounding & kept.bits[kCymbalGroup]) != 0} << kCymbalGroup;
        GroupOffsets offsets = {step.offset[0], step.offset[1], step.offset[2]};
        // A group alone in its step has nothing to blend with: most steps
        // of a kick or snare pass go by without a call.
        if ((playing & (playing - 1)) != 0) {
            const GroupsPlaying groups = {(playing & kKickBit) != 0, (playing & kSnareBit) != 0,
                                          (playing & kCymbalBit) != 0};
            const std::int32_t coincidence = blendGroups(offsets, groups);
            if (coincidence != 0) {
                p = putCoincidenceSpacer(p, s, coincidence);
            }
        }
        bool hasNotes = false;
        p = putStepEvents<Set>(p, s, step.velocity, playing, offsets, hasNotes);
        const bool last = i + 1 == stepCount;
        const bool nextPlays = !last && (steps[i + 1].sounding & keptBits) != 0;
        if (hasNotes) {
            // The leads written carry the offsets of the groups that play.
            const std::int32_t leadTicks = ((playing & kKickBit) != 0 ? offsets[kKickGroup] : 0) +
                                           ((playing & kSnareBit) != 0 ? offsets[kSnareGroup] : 0) +
                                           ((playing & kCymbalBit) != 0 ? offsets[kCymbalGroup] : 0);
            closeStepWithNotes(p, s, playing, leadTicks, stepTicks);
        } else {
            bool valid = true;
            p = foldEmptyStepAt(p, s, i, stepCount, nextPlays, stepTicks, valid);
            mistakes += valid ? 0 : 1;
        }
        // A spacer's offset stays subtracted through the rest that follows its
        // step, until a step with a playing group comes.
        if (nextPlays) {
            s.coincidenceOffset = 0;
        }
    }
    state = s;
    // The stream ends where the walk stopped: a rest rewritten narrower drops what lay after it.
    buf.pos = static_cast<std::size_t>(p - dataOf(buf));
    truncateAtPos(buf);
    return mistakes;
}

} // namespace

int writeSteps(ByteBuffer& buf, DrumStreamState& state, VoiceSet voices, const StepPlan* steps, int stepCount,
               int stepTicks)
{
    switch (voices) {
    case VoiceSet::Every:
        return walkSteps<VoiceSet::Every>(buf, state, steps, stepCount, stepTicks);
    case VoiceSet::Kick:
        return walkSteps<VoiceSet::Kick>(buf, state, steps, stepCount, stepTicks);
    case VoiceSet::Snare:
        return walkSteps<VoiceSet::Snare>(buf, state, steps, stepCount, stepTicks);
    case VoiceSet::Overhead:
        break;
    }
    return walkSteps<VoiceSet::Overhead>(buf, state, steps, stepCount, stepTicks);
}

} // namespace tokka
