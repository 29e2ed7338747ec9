// The drum event stream and rest folding.
//
// The parts of the walk take and return a plain write position, and the walk
// inlines them, so that the position and the stream state stay in registers
// from step to step instead of going through the buffer.
#include "midi/stream.h"

#include <cstring>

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

constexpr std::uint32_t velocityField(std::uint8_t velocity) { return unitWord(0, 0, velocity, 0); }
constexpr std::uint32_t deltaField(std::uint8_t delta) { return unitWord(0, 0, 0, delta); }

// A pass's event units without their velocities and deltas, in the orders
// the stream writes them.
struct PassUnits {
    std::array<std::uint32_t, kGroupCount> lead{};                   // the group's anchor at velocity 0
    std::array<std::array<std::uint32_t, 6>, kGroupCount> noteOn{}; // kept members, note-on order
    std::array<std::array<std::uint8_t, 6>, kGroupCount> onVoice{};
    std::array<int, kGroupCount> onCount{};
    std::array<std::uint32_t, kVoiceCount> noteOff{};                // kept voices, note-off order
    std::array<std::uint8_t, kVoiceCount> offVoice{};
    int offCount = 0;
};

constexpr PassUnits passUnits(const KeptVoices& kept)
{
    PassUnits units;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        units.lead[g] = unitWord(kNoteOnChannel10, kGroups[g].anchorNote, 0, 0);
        units.onCount[g] = kept.memberCount[g];
        for (std::size_t m = 0; m < static_cast<std::size_t>(kept.memberCount[g]); ++m) {
            const auto v = static_cast<std::size_t>(kept.members[g][m]);
            units.noteOn[g][m] = unitWord(kNoteOnChannel10, kVoices[v].note, 0, 0);
            units.onVoice[g][m] = static_cast<std::uint8_t>(v);
        }
    }
    units.offCount = kept.noteOffCount;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kept.noteOffCount); ++i) {
        const auto v = static_cast<std::size_t>(kept.noteOffs[i]);
        units.noteOff[i] = unitWord(kNoteOnChannel10, kVoices[v].note, 0, 0);
        units.offVoice[i] = static_cast<std::uint8_t>(v);
    }
    return units;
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

// Ties: kick before snare and cymbal, cymbal before snare; with all three the
// cymbal block always stands between the other two.
int blockOrder(unsigned playing, const GroupOffsets& t, std::size_t order[kGroupCount])
{
    constexpr std::size_t K = kKickGroup;
    constexpr std::size_t S = kSnareGroup;
    constexpr std::size_t C = kCymbalGroup;
    auto two = [order](bool swap, std::size_t a, std::size_t b) {
        order[0] = swap ? b : a;
        order[1] = swap ? a : b;
        return 2;
    };
    switch (playing) {
    case kKickBit | kSnareBit | kCymbalBit: {
        const bool snareFirst = t[S] < t[K];
        order[0] = snareFirst ? S : K;
        order[1] = C;
        order[2] = snareFirst ? K : S;
        return 3;
    }
    case kKickBit | kSnareBit:
        return two(t[S] < t[K], K, S);
    case kKickBit | kCymbalBit:
        return two(t[C] < t[K], K, C);
    case kSnareBit | kCymbalBit:
        return two(t[C] <= t[S], S, C);
    case kKickBit:
        order[0] = K;
        return 1;
    case kSnareBit:
        order[0] = S;
        return 1;
    case kCymbalBit:
        order[0] = C;
        return 1;
    default:
        return 0;
    }
}

// The spacer 99 24 00 offset makes the groups that follow in the step sound
// together at that offset.
std::uint8_t* putCoincidenceSpacer(std::uint8_t* p, DrumStreamState& state, std::int32_t offset)
{
    state.coincidenceOffset = offset;
    state.extraBytes += 4;
    return putUnitIf(p, true, unitWord(kNoteOnChannel10, kKickAnchorNote, 0, static_cast<std::uint8_t>(offset)));
}

// The step's group blocks for the kept voices, the last note-on's delta
// turned into the one-tick gate, then the note-offs. Sets notes to the
// number of note-ons and leadTicks to the ticks its leads carry.
std::uint8_t* putStepEvents(std::uint8_t* p, DrumStreamState& state, const PassUnits& units,
                            const Velocities& velocity, unsigned playing, const GroupOffsets& offsets, int& notes,
                            std::int32_t& leadTicks)
{
    std::size_t order[kGroupCount];
    const int blocks = blockOrder(playing, offsets, order);
    std::uint8_t* const start = p;
    leadTicks = 0;
    for (int b = 0; b < blocks; ++b) {
        const std::size_t g = order[b];
        const bool hasLead = offsets[g] != 0;
        // A silent note-on whose delta carries the group's offset.
        p = putUnitIf(p, hasLead, units.lead[g] | deltaField(static_cast<std::uint8_t>(offsets[g])));
        state.leads |= hasLead ? 1u << g : 0u;
        leadTicks += offsets[g];
        for (std::size_t m = 0; m < static_cast<std::size_t>(units.onCount[g]); ++m) {
            const std::uint8_t v = velocity[units.onVoice[g][m]];
            p = putUnitIf(p, v != 0, units.noteOn[g][m] | velocityField(v));
        }
    }
    std::uint8_t* const lastNoteOn = p;
    for (std::size_t i = 0; i < static_cast<std::size_t>(units.offCount); ++i) {
        p = putUnitIf(p, velocity[units.offVoice[i]] != 0, units.noteOff[i]);
    }
    notes = static_cast<int>((p - lastNoteOn) / 4);
    if (notes != 0) {
        // The gate: note-offs sound one tick after the step's last note-on.
        lastNoteOn[-1] = 1;
    }
    state.eventCount += static_cast<std::int32_t>((p - start) / 4);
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
// one step longer. Clears valid when the rest came out negative.
std::uint8_t* foldEmptyStepAt(std::uint8_t* p, DrumStreamState& state, int stepIndex, int stepCount,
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

int writeSteps(ByteBuffer& buf, DrumStreamState& state, const KeptVoices& kept, const StepPlan* steps, int stepCount,
               int stepTicks)
{
    const PassUnits units = passUnits(kept);
    const unsigned keptBits = kept.bits[0] | kept.bits[1] | kept.bits[2];
    std::uint8_t* const begin = roomAt(buf, maxStreamSize(stepCount));
    std::uint8_t* p = begin;
    DrumStreamState s = state;
    int mistakes = 0;
    for (int i = 0; i < stepCount; ++i) {
        const StepPlan& step = steps[i];
        unsigned playing = (step.sounding & kept.bits[kKickGroup]) != 0 ? kKickBit : 0u;
        playing |= (step.sounding & kept.bits[kSnareGroup]) != 0 ? kSnareBit : 0u;
        playing |= (step.sounding & kept.bits[kCymbalGroup]) != 0 ? kCymbalBit : 0u;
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
        int notes = 0;
        std::int32_t leadTicks = 0;
        p = putStepEvents(p, s, units, step.velocity, playing, offsets, notes, leadTicks);
        const bool last = i + 1 == stepCount;
        const bool nextPlays = !last && (steps[i + 1].sounding & keptBits) != 0;
        if (notes != 0) {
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

} // namespace tokka
