// The drum event stream: a step's events as bytes. Each event is one unit of
// four bytes (status, note, velocity, the delta to the next event); a step
// with notes ends with the rest of its time over the delta of its last
// note-off, and a step without notes writes nothing but lengthens the delta
// written last.
//
// A take moved earlier onto the grid (--on-grid) opens with a debt: the
// deltas pay it in their order as each becomes final, so that every event
// comes that many ticks earlier, and one that would come before the start
// comes at it.
//
// Inline, and instantiated per voice set: the groove's walk keeps the write
// position and the stream state in registers from step to step, and the
// loops over a set's voices unroll into stores of constant units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "midi/buffer.h"
#include "midi/events.h"
#include "midi/smf.h"
#include "midi/varlen.h"
#include "model/voices.h"

namespace tokka {

// The most bytes a step can add: a spacer, a lead per group, a note-on and
// a note-off per voice, and the bytes by which a rest after it can widen
// its last delta.
constexpr std::size_t kMaxStepBytes = std::size_t{4} * (1 + kGroupCount + 2 * kVoiceCount) + (kMaxVarLenWidth - 1);

// The most bytes the steps of a pass can write, the first-step lead included.
constexpr std::size_t maxStreamSize(int stepCount) { return kMaxStepBytes * static_cast<std::size_t>(stepCount) + 3; }

// The most bytes a pass of stepCount steps can write, the frame and the
// trailer included: room for it up front means the file is never copied
// while it grows.
constexpr std::size_t maxFileSize(int stepCount) { return kStreamStart + maxStreamSize(stepCount) + kTrailerSize; }

struct DrumStream {
    std::uint8_t* begin = nullptr; // the stream's first byte
    std::uint8_t* p = nullptr;     // the write position: the end of the data
    std::int32_t pending = 0;      // ticks the delta written last carries
    int lastDeltaWidth = 0;        // bytes of that delta; 0 before the first step
    int mistakes = 0;              // rests that came out negative (written as 0)
    std::int32_t debt = 0;         // ticks the deltas still owe
};

namespace stream_detail {

// Pays what it can of the debt from the delta of width bytes at p, the last
// bytes written, and writes it anew; returns the position after it.
inline std::uint8_t* payDelta(std::uint8_t* p, int& width, std::int32_t& debt)
{
    std::uint32_t delta = 0;
    for (int i = 0; i < width; ++i) {
        delta = delta << 7 | (p[i] & 0x7Fu);
    }
    const std::uint32_t paid = std::min(delta, static_cast<std::uint32_t>(debt));
    debt -= static_cast<std::int32_t>(paid);
    return putVarLen(p, delta - paid, width);
}

// A step of units has just been written from from to p: the delta before
// it, the rest of the step before, is final now, and so is each of its own
// but the last, its rest. They pay the debt in that order.
// Out of line: only the first steps of a shifted take pay, and the step
// loop stays as tight as without a debt.
[[gnu::noinline]] inline std::uint8_t* payStep(DrumStream& s, std::uint8_t* from, std::uint8_t* p, int restWidth)
{
    if (restWidth > 0) {
        int width = restWidth;
        // Written anew no wider than it was; a narrower rest moves the step's units up behind it.
        std::uint8_t* const after = payDelta(from - restWidth, width, s.debt);
        std::memmove(after, from, static_cast<std::size_t>(p - from));
        p -= from - after;
        from = after;
    }
    for (std::uint8_t* unit = from; unit + 4 < p && s.debt > 0; unit += 4) {
        int width = 1;
        payDelta(unit + 3, width, s.debt);
    }
    return p;
}

} // namespace stream_detail

// Starts the stream at the end of buf with room for stepCount steps, owing
// debt ticks.
inline DrumStream openDrumStream(ByteBuffer& buf, int stepCount, std::int32_t debt = 0)
{
    std::uint8_t* const begin = roomAt(buf, maxStreamSize(stepCount));
    return {begin, begin, 0, 0, 0, debt};
}

// Takes what the steps wrote into buf; the last rest pays what it can of
// the debt, and what is still owed is returned.
inline std::int32_t closeDrumStream(ByteBuffer& buf, DrumStream& s)
{
    if (s.debt > 0 && s.lastDeltaWidth > 0) {
        s.p = stream_detail::payDelta(s.p - s.lastDeltaWidth, s.lastDeltaWidth, s.debt);
    }
    commitBytes(buf, static_cast<std::size_t>(s.p - s.begin));
    return s.debt;
}

namespace stream_detail {

// An event unit's four bytes in file order, as one value to store.
struct Unit {
    std::uint8_t b0, b1, b2, b3;
};

constexpr Unit unitWord(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) { return {b0, b1, b2, b3}; }

// Stores one event unit and keeps it only when keep is set: the store costs
// less than a branch on velocities that vary from step to step.
inline std::uint8_t* putUnitIf(std::uint8_t* p, bool keep, Unit unit)
{
    p[0] = unit.b0;
    p[1] = unit.b1;
    p[2] = unit.b2;
    p[3] = unit.b3;
    return keep ? p + 4 : p;
}

// One group's block: a lead (a silent note-on of the group's anchor whose
// delta carries the lead's ticks) where it has one, then the note-ons of the
// kept members that sound. With the group known here, so are its voices.
template <VoiceSet Set, std::size_t G>
std::uint8_t* putBlock(std::uint8_t* p, const Velocities& velocity, std::int32_t lead)
{
    constexpr const KeptVoices& kept = kKept<Set>;
    if constexpr (kept.memberCount[G] != 0) {
        p = putUnitIf(p, lead != 0,
                      unitWord(kNoteOnChannel10, kGroups[G].anchorNote, 0, static_cast<std::uint8_t>(lead)));
        for (int m = 0; m < kept.memberCount[G]; ++m) {
            const std::size_t v = voiceIndex(kept.members[G][static_cast<std::size_t>(m)]);
            p = putUnitIf(p, velocity[v] != 0, unitWord(kNoteOnChannel10, kVoiceNotes[v], velocity[v], 0));
        }
    }
    return p;
}

template <VoiceSet Set>
std::uint8_t* putBlockOf(std::uint8_t* p, std::size_t g, const Velocities& velocity, const GroupOffsets& lead)
{
    static_assert(kGroupCount == 3, "one case per group");
    switch (g) {
    case kKickGroup:
        return putBlock<Set, kKickGroup>(p, velocity, lead[kKickGroup]);
    case kSnareGroup:
        return putBlock<Set, kSnareGroup>(p, velocity, lead[kSnareGroup]);
    default:
        return putBlock<Set, kCymbalGroup>(p, velocity, lead[kCymbalGroup]);
    }
}

// A step without notes writes no event: the delta written last is rewritten
// one step longer. The first step of a pass, when it is empty, writes the
// first-step lead, a silent kick at time 0 whose delta carries the rest.
inline std::uint8_t* foldEmptyStep(std::uint8_t* p, DrumStream& s, std::int32_t ticks)
{
    if (s.lastDeltaWidth == 0) {
        *p++ = kNoteOnChannel10;
        *p++ = kKickAnchorNote;
        *p++ = 0;
    } else {
        p -= s.lastDeltaWidth;
    }
    s.pending += ticks;
    std::int32_t rest = s.pending;
    if (rest < 0) {
        ++s.mistakes; // cannot arise from events that fit their steps; the stream stays valid
        rest = 0;
    }
    return putVarLen(p, static_cast<std::uint32_t>(rest), s.lastDeltaWidth);
}

} // namespace stream_detail

// Writes one step: the spacer, the blocks in their order, the last
// note-on's delta turned into the one-tick gate, the note-offs, and the rest
// of the step's time over the last note-off's delta.
template <VoiceSet Set>
inline void putStep(DrumStream& s, const StepEvents& e)
{
    using namespace stream_detail;
    constexpr const KeptVoices& kept = kKept<Set>;
    const Velocities& velocity = *e.velocity;
    const int restWidth = s.lastDeltaWidth; // of the rest of the step before
    std::uint8_t* p = s.p;
    p = putUnitIf(p, e.spacer != 0,
                  unitWord(kNoteOnChannel10, kKickAnchorNote, 0, static_cast<std::uint8_t>(e.spacer)));
    for (const std::uint8_t g : e.order) {
        p = putBlockOf<Set>(p, g, velocity, e.lead);
    }
    std::uint8_t* const lastNoteOn = p;
    for (int i = 0; i < kept.noteOffCount; ++i) {
        const std::size_t v = voiceIndex(kept.noteOffs[static_cast<std::size_t>(i)]);
        p = putUnitIf(p, velocity[v] != 0, unitWord(kNoteOnChannel10, kVoiceNotes[v], 0, 0));
    }
    if (p != lastNoteOn) {
        // The gate took one tick of the step, the spacer and the leads theirs.
        lastNoteOn[-1] = 1;
        s.pending = e.ticks - 1 - e.spacer - e.lead[kKickGroup] - e.lead[kSnareGroup] - e.lead[kCymbalGroup];
        p[-1] = static_cast<std::uint8_t>(s.pending);
        s.lastDeltaWidth = 1;
        if (s.pending > 0x7F) {
            // Only a swung step outlasts a byte: its rest widens at the end of what is written.
            p = putVarLen(p - 1, static_cast<std::uint32_t>(s.pending), s.lastDeltaWidth);
        }
        if (s.debt > 0) {
            p = payStep(s, s.p, p, restWidth);
        }
    } else {
        p = foldEmptyStep(p, s, e.ticks);
    }
    s.p = p;
}

} // namespace tokka
