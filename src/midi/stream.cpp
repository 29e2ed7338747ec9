// The drum event stream and rest folding.
#include "midi/stream.h"

#include <cstring>

namespace tokka {

namespace {

// Ties: kick before snare and cymbal, cymbal before snare; with all three the
// cymbal block always stands between the other two.
int blockOrder(const GroupsPlaying& playing, const GroupOffsets& t, std::size_t order[kGroupCount])
{
    constexpr std::size_t K = kKickGroup;
    constexpr std::size_t S = kSnareGroup;
    constexpr std::size_t C = kCymbalGroup;
    int n = 0;
    auto put = [&](std::size_t a, std::size_t b) {
        order[n++] = a;
        order[n++] = b;
    };
    if (playing[K] && playing[S] && playing[C]) {
        const bool snareFirst = t[S] < t[K];
        order[0] = snareFirst ? S : K;
        order[1] = C;
        order[2] = snareFirst ? K : S;
        return 3;
    }
    if (playing[K] && playing[S]) {
        t[S] < t[K] ? put(S, K) : put(K, S);
    } else if (playing[K] && playing[C]) {
        t[C] < t[K] ? put(C, K) : put(K, C);
    } else if (playing[S] && playing[C]) {
        t[C] <= t[S] ? put(C, S) : put(S, C);
    } else {
        for (const std::size_t g : {K, S, C}) {
            if (playing[g]) {
                order[n++] = g;
            }
        }
    }
    return n;
}

// Stores one event unit and keeps it only when keep is set: the stores cost
// less than a branch on velocities that vary from step to step.
std::uint8_t* putUnitIf(std::uint8_t* p, bool keep, std::uint8_t note, std::uint8_t velocity, std::uint8_t delta)
{
    const std::uint8_t unit[4] = {kNoteOnChannel10, note, velocity, delta};
    std::memcpy(p, unit, sizeof unit); // one store, not four
    return keep ? p + 4 : p;
}

// Largest output of one step: three leads, twelve note-ons and twelve note-offs.
constexpr std::size_t kMaxStepEventBytes = std::size_t{4} * (3 + 12 + 12);

// A step with notes ends with the rest of its time, written over the delta
// of its last note-off.
void closeStepWithNotes(ByteBuffer& buf, DrumStreamState& state, const GroupsPlaying& playing,
                        const GroupOffsets& offsets, int stepTicks)
{
    state.lastDeltaWidth = 1;
    state.firstStepEmpty = false;
    state.restRun = 0;
    // The gate tick already took one tick of the step, the spacer and the
    // leads their offsets. A playing group's flag may stand from an earlier
    // step; its offset is then 0, so only leads written here count.
    std::int32_t remainder = stepTicks - 1 - state.coincidenceOffset;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        if (playing[g] && state.lead[g]) {
            remainder -= offsets[g];
        }
    }
    seekBack(buf, 1);
    putByte(buf, static_cast<std::uint8_t>(remainder));
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        state.lead[g] = state.lead[g] && playing[g];
    }
}

// A step without notes writes no event: the delta written last is rewritten
// one step longer. False when the rest came out negative.
bool foldEmptyStep(ByteBuffer& buf, DrumStreamState& state, int stepIndex, int stepCount, bool nextStepPlays,
                   int stepTicks)
{
    const bool firstStep = stepIndex == 0;
    if (firstStep) {
        state.firstStepEmpty = true;
        --state.restRun;
        // The first-step lead: a silent kick at time 0 whose delta will carry the rest.
        putBytes(buf, {kNoteOnChannel10, kKickAnchorNote, 0});
        state.extraBytes += 4;
    }
    const bool restContinues = stepIndex != stepCount - 1 && !nextStepPlays;
    seekBack(buf, static_cast<std::size_t>(state.lastDeltaWidth));
    std::int32_t rest = (state.restRun + 1) * stepTicks + stepTicks - 1;
    if (state.lead[kKickGroup]) {
        rest -= state.heldOffsets[kKickGroup];
    } else {
        // The base leaves a tick to the gate of the step before; a rest that
        // opens the pass follows no gate and takes that tick back.
        rest += state.firstStepEmpty ? 1 : 0;
    }
    if (state.lead[kSnareGroup]) {
        rest -= state.heldOffsets[kSnareGroup];
    }
    if (state.lead[kCymbalGroup]) {
        rest -= state.heldOffsets[kCymbalGroup];
    }
    rest -= state.coincidenceOffset;
    bool valid = true;
    if (rest < 0) {
        // Cannot arise from valid offsets; keep the stream a valid quantity.
        valid = false;
        rest = 0;
    }
    const int width = writeVarLen(buf, static_cast<std::uint32_t>(rest));
    truncateAtPos(buf); // the rest delta is always the last thing in the stream
    ++state.restRun;
    state.lastDeltaWidth = width;
    // Only the last rewrite of a run counts: the narrower ones were overwritten.
    if (!restContinues) {
        state.extraBytes += width - 1;
    }
    return valid;
}

} // namespace

void writeCoincidenceSpacer(ByteBuffer& buf, DrumStreamState& state, std::int32_t offset)
{
    state.coincidenceOffset = offset;
    putBytes(buf, {kNoteOnChannel10, kKickAnchorNote, 0, static_cast<std::uint8_t>(offset)});
    state.extraBytes += 4;
}

int writeStepEvents(ByteBuffer& buf, DrumStreamState& state, const KeptVoices& kept, const Velocities& velocity,
                    const GroupsPlaying& playing, const GroupOffsets& offsets)
{
    std::size_t order[kGroupCount];
    const int blocks = blockOrder(playing, offsets, order);
    std::uint8_t* const start = roomAt(buf, kMaxStepEventBytes);
    std::uint8_t* p = start;
    int leads = 0;
    for (int b = 0; b < blocks; ++b) {
        const std::size_t g = order[b];
        if (offsets[g] != 0) {
            // A silent note-on whose delta carries the group's offset.
            p = putUnitIf(p, true, kGroups[g].anchorNote, 0, static_cast<std::uint8_t>(offsets[g]));
            state.lead[g] = true;
            ++leads;
        }
        for (int m = 0; m < kept.memberCount[g]; ++m) {
            const auto v = static_cast<std::size_t>(kept.members[g][static_cast<std::size_t>(m)]);
            p = putUnitIf(p, velocity[v] != 0, kVoices[v].note, velocity[v], 0);
        }
    }
    const auto leadsAndNotes = static_cast<int>((p - start) / 4);
    std::uint8_t* const lastNoteOn = p;
    for (int i = 0; i < kept.noteOffCount; ++i) {
        const auto v = static_cast<std::size_t>(kept.noteOffs[static_cast<std::size_t>(i)]);
        p = putUnitIf(p, velocity[v] != 0, kVoices[v].note, 0, 0);
    }
    const auto noteOffs = static_cast<int>((p - lastNoteOn) / 4);
    const int notesInStep = leadsAndNotes - leads;
    if (notesInStep != 0) {
        // The gate: note-offs sound one tick after the step's last note-on.
        lastNoteOn[-1] = 1;
        state.heldOffsets = offsets;
    }
    state.eventCount += leadsAndNotes + noteOffs;
    commitBytes(buf, static_cast<std::size_t>(p - start));
    return notesInStep;
}

int writeVarLen(ByteBuffer& buf, std::uint32_t value)
{
    int width = 1;
    while (width < 4 && (value >> (7 * width)) != 0) {
        ++width;
    }
    for (int i = width - 1; i > 0; --i) {
        putByte(buf, static_cast<std::uint8_t>(0x80 | ((value >> (7 * i)) & 0x7F)));
    }
    putByte(buf, static_cast<std::uint8_t>(value & 0x7F));
    return width;
}

bool closeStep(ByteBuffer& buf, DrumStreamState& state, int stepIndex, int stepCount, int notesInStep,
               const GroupsPlaying& playing, bool nextStepPlays, const GroupOffsets& offsets, int stepTicks)
{
    bool valid = true;
    if (notesInStep != 0) {
        closeStepWithNotes(buf, state, playing, offsets, stepTicks);
    } else {
        valid = foldEmptyStep(buf, state, stepIndex, stepCount, nextStepPlays, stepTicks);
    }
    // A spacer's offset stays subtracted through the rest that follows its
    // step, until a step with a playing group comes.
    if (nextStepPlays) {
        state.coincidenceOffset = 0;
    }
    return valid;
}

} // namespace tokka
