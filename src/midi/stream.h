// The drum event stream: one step's group blocks, gate tick and note-offs,
// then the step's closing delta, with empty steps folded into rest deltas;
// and the walk that does this for every step of a pass.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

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

// Completes the step so that it lasts exactly stepTicks: a remainder delta over
// the last note-off, or an empty step folded into the rest delta written last.
// The write position must stand at the end of the data. Returns false when a
// rest delta came out negative (written as 0 then).
bool closeStep(ByteBuffer& buf, DrumStreamState& state, int stepIndex, int stepCount, int notesInStep,
               const GroupsPlaying& playing, bool nextStepPlays, const GroupOffsets& offsets, int stepTicks);

// One step as a pass walks it.
struct WalkStep {
    Velocities velocity{};  // of every voice; the walk reads the kept ones only
    GroupsPlaying playing{};
    GroupOffsets offsets{}; // before blending
};

// The parts of the walk. They take and return a plain write position, and
// the walk inlines them, so that the position and the stream state stay in
// registers from step to step instead of going through the buffer.
namespace walk {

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
inline std::uint8_t* putUnitIf(std::uint8_t* p, bool keep, std::uint32_t unit)
{
    std::memcpy(p, &unit, sizeof unit);
    return keep ? p + 4 : p;
}

inline std::uint8_t* putVarLen(std::uint8_t* p, std::uint32_t value, int& width)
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

// Ties: kick before snare and cymbal, cymbal before snare; with all three the
// cymbal block always stands between the other two.
inline int blockOrder(const GroupsPlaying& playing, const GroupOffsets& t, std::size_t order[kGroupCount])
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

// The spacer 99 24 00 offset makes the groups that follow in the step sound
// together at that offset.
inline std::uint8_t* putCoincidenceSpacer(std::uint8_t* p, DrumStreamState& state, std::int32_t offset)
{
    state.coincidenceOffset = offset;
    state.extraBytes += 4;
    return putUnitIf(p, true, unitWord(kNoteOnChannel10, kKickAnchorNote, 0, static_cast<std::uint8_t>(offset)));
}

// The step's group blocks for the kept voices, the last note-on's delta
// turned into the one-tick gate, then the note-offs. Sets notes to the
// number of note-ons.
inline std::uint8_t* putStepEvents(std::uint8_t* p, DrumStreamState& state, const PassUnits& units,
                                   const WalkStep& step, int& notes)
{
    std::size_t order[kGroupCount];
    const int blocks = blockOrder(step.playing, step.offsets, order);
    std::uint8_t* const start = p;
    int leads = 0;
    for (int b = 0; b < blocks; ++b) {
        const std::size_t g = order[b];
        const bool hasLead = step.offsets[g] != 0;
        // A silent note-on whose delta carries the group's offset.
        p = putUnitIf(p, hasLead, units.lead[g] | deltaField(static_cast<std::uint8_t>(step.offsets[g])));
        state.lead[g] = state.lead[g] || hasLead;
        leads += hasLead ? 1 : 0;
        for (std::size_t m = 0; m < static_cast<std::size_t>(units.onCount[g]); ++m) {
            const std::uint8_t velocity = step.velocity[units.onVoice[g][m]];
            p = putUnitIf(p, velocity != 0, units.noteOn[g][m] | velocityField(velocity));
        }
    }
    std::uint8_t* const lastNoteOn = p;
    for (std::size_t i = 0; i < static_cast<std::size_t>(units.offCount); ++i) {
        p = putUnitIf(p, step.velocity[units.offVoice[i]] != 0, units.noteOff[i]);
    }
    notes = static_cast<int>((p - lastNoteOn) / 4);
    if (notes != 0) {
        // The gate: note-offs sound one tick after the step's last note-on.
        lastNoteOn[-1] = 1;
        state.heldOffsets = step.offsets;
    }
    state.eventCount += static_cast<std::int32_t>((p - start) / 4);
    return p;
}

// A step with notes ends with the rest of its time, written over the delta
// of its last note-off.
inline void closeStepWithNotes(std::uint8_t* p, DrumStreamState& state, const GroupsPlaying& playing,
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
        remainder -= playing[g] && state.lead[g] ? offsets[g] : 0;
        state.lead[g] = state.lead[g] && playing[g];
    }
    p[-1] = static_cast<std::uint8_t>(remainder);
}

// A step without notes writes no event: the delta written last is rewritten
// one step longer. Clears valid when the rest came out negative.
inline std::uint8_t* foldEmptyStep(std::uint8_t* p, DrumStreamState& state, int stepIndex, int stepCount,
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

// closeStep at a plain write position, which it returns.
inline std::uint8_t* closeStep(std::uint8_t* p, DrumStreamState& state, int stepIndex, int stepCount, int notesInStep,
                               const GroupsPlaying& playing, bool nextStepPlays, const GroupOffsets& offsets,
                               int stepTicks, bool& valid)
{
    if (notesInStep != 0) {
        closeStepWithNotes(p, state, playing, offsets, stepTicks);
    } else {
        p = foldEmptyStep(p, state, stepIndex, stepCount, nextStepPlays, stepTicks, valid);
    }
    // A spacer's offset stays subtracted through the rest that follows its
    // step, until a step with a playing group comes.
    if (nextStepPlays) {
        state.coincidenceOffset = 0;
    }
    return p;
}

} // namespace walk

// Walks the steps of a pass in order: blends each step's offsets, writes its
// spacer, events and closing delta. stepAt(i, step) fills in step i; each
// step is asked for once, the next one before the current one is closed.
// Returns the number of rest deltas that came out negative.
template <typename StepAt>
int writeSteps(ByteBuffer& buf, DrumStreamState& state, const KeptVoices& kept, int stepCount, int stepTicks,
               StepAt&& stepAt)
{
    const walk::PassUnits units = walk::passUnits(kept);
    std::uint8_t* const begin = roomAt(buf, maxStreamSize(stepCount));
    std::uint8_t* p = begin;
    DrumStreamState s = state;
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
            p = walk::putCoincidenceSpacer(p, s, coincidence);
        }
        int notes = 0;
        p = walk::putStepEvents(p, s, units, step, notes);
        const bool nextPlays = !last && anyPlays(next.playing);
        bool valid = true;
        p = walk::closeStep(p, s, i, stepCount, notes, step.playing, nextPlays, step.offsets, stepTicks, valid);
        mistakes += valid ? 0 : 1;
    }
    state = s;
    // The stream ends where the walk stopped: a rest rewritten narrower drops what lay after it.
    buf.pos = static_cast<std::size_t>(p - buf.storage.get());
    truncateAtPos(buf);
    return mistakes;
}

} // namespace tokka
