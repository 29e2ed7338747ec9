// The drum event stream and rest folding.
#include "midi/stream.h"

#include <cstring>

namespace tokka {

namespace {

std::int32_t offsetOf(const StepTiming& t, VoiceGroup g)
{
    switch (g) {
    case VoiceGroup::KickGroup:
        return t.kick;
    case VoiceGroup::SnareGroup:
        return t.snare;
    default:
        return t.cymbal;
    }
}

bool& leadFlag(DrumStreamState& s, VoiceGroup g)
{
    switch (g) {
    case VoiceGroup::KickGroup:
        return s.kickLead;
    case VoiceGroup::SnareGroup:
        return s.snareLead;
    default:
        return s.cymbalLead;
    }
}

// Ties: kick before snare and cymbal, cymbal before snare; with all three the
// cymbal block always stands between the other two.
int blockOrder(const GroupsPlaying& playing, const StepTiming& t, VoiceGroup order[kGroupCount])
{
    const bool kick = playing[groupIndex(VoiceGroup::KickGroup)];
    const bool snare = playing[groupIndex(VoiceGroup::SnareGroup)];
    const bool cymbal = playing[groupIndex(VoiceGroup::CymbalGroup)];
    constexpr VoiceGroup K = VoiceGroup::KickGroup;
    constexpr VoiceGroup S = VoiceGroup::SnareGroup;
    constexpr VoiceGroup C = VoiceGroup::CymbalGroup;
    int n = 0;
    auto put = [&](VoiceGroup a, VoiceGroup b) {
        order[n++] = a;
        order[n++] = b;
    };
    if (kick && snare && cymbal) {
        const bool snareFirst = t.snare < t.kick;
        order[0] = snareFirst ? S : K;
        order[1] = C;
        order[2] = snareFirst ? K : S;
        return 3;
    }
    if (kick && snare) {
        t.snare < t.kick ? put(S, K) : put(K, S);
    } else if (kick && cymbal) {
        t.cymbal < t.kick ? put(C, K) : put(K, C);
    } else if (snare && cymbal) {
        t.cymbal <= t.snare ? put(C, S) : put(S, C);
    } else if (kick) {
        order[n++] = K;
    } else if (snare) {
        order[n++] = S;
    } else if (cymbal) {
        order[n++] = C;
    }
    return n;
}

// Stores one event unit and keeps it only when keep is set: the stores cost
// less than a branch on levels that vary from step to step.
std::uint8_t* putUnitIf(std::uint8_t* p, bool keep, std::uint8_t note, std::uint8_t velocity,
                        std::uint8_t delta)
{
    const std::uint8_t unit[4] = {kNoteOnChannel10, note, velocity, delta};
    std::memcpy(p, unit, sizeof unit); // one store, not four
    return keep ? p + 4 : p;
}

// Largest output of one step: three leads, twelve note-ons and twelve note-offs.
constexpr std::size_t kMaxStepEventBytes = std::size_t{4} * (3 + 12 + 12);

} // namespace

int writeStepEvents(ByteBuffer& buf, DrumStreamState& state,
                    const std::array<std::int32_t, kVoiceCount>& levels, const GroupsPlaying& playing,
                    const StepTiming& timing)
{
    VoiceGroup order[kGroupCount];
    const int blocks = blockOrder(playing, timing, order);
    makeRoomFor(buf, buf.pos + kMaxStepEventBytes);
    std::uint8_t* const start = buf.storage.get() + buf.pos;
    std::uint8_t* p = start;
    int leads = 0;
    for (int b = 0; b < blocks; ++b) {
        const VoiceGroup group = order[b];
        const GroupInfo& info = groupInfo(group);
        const std::int32_t offset = offsetOf(timing, group);
        if (offset != 0) {
            // A silent note-on whose delta carries the group's offset.
            p = putUnitIf(p, true, info.anchorNote, 0, static_cast<std::uint8_t>(offset));
            leadFlag(state, group) = true;
            ++leads;
        }
        for (int m = 0; m < info.memberCount; ++m) {
            const auto v = static_cast<std::size_t>(voiceIndex(info.members[static_cast<std::size_t>(m)]));
            const auto velocity = static_cast<std::uint8_t>(velocityByte(levels[v], timing.velocityDraw[v]));
            p = putUnitIf(p, levels[v] != 0, kVoices[v].note, velocity, 0);
        }
    }
    const auto leadsAndNotes = static_cast<int>((p - start) / 4);
    std::uint8_t* const lastNoteOn = p;
    for (const Voice voice : kNoteOffOrder) {
        const auto v = static_cast<std::size_t>(voiceIndex(voice));
        p = putUnitIf(p, levels[v] != 0, kVoices[v].note, 0, 0);
    }
    const auto noteOffs = static_cast<int>((p - lastNoteOn) / 4);
    const int notesInStep = leadsAndNotes - leads;
    if (notesInStep != 0) {
        // The gate: note-offs sound one tick after the step's last note-on.
        lastNoteOn[-1] = 1;
        state.heldTiming = timing;
    }
    state.eventCount += leadsAndNotes + noteOffs;
    buf.pos += static_cast<std::size_t>(p - start);
    buf.size = std::max(buf.size, buf.pos);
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
               const GroupsPlaying& playing, bool nextStepPlays, const StepTiming& timing,
               int stepTicks)
{
    const bool kickPlays = playing[groupIndex(VoiceGroup::KickGroup)];
    const bool snarePlays = playing[groupIndex(VoiceGroup::SnareGroup)];
    const bool cymbalPlays = playing[groupIndex(VoiceGroup::CymbalGroup)];
    bool restValid = true;

    if (notesInStep != 0) {
        state.lastDeltaWidth = 1;
        state.firstStepEmpty = false;
        state.restRun = 0;
        // The gate tick already took one tick of the step.
        std::int32_t remainder = stepTicks - 1 - state.coincidenceOffset;
        if (kickPlays && state.kickLead) {
            remainder -= timing.kick;
        }
        if (cymbalPlays && state.cymbalLead) {
            remainder -= timing.cymbal;
        }
        if (snarePlays && state.snareLead) {
            remainder -= timing.snare;
        }
        seekBack(buf, 1);
        putByte(buf, static_cast<std::uint8_t>(remainder));
        if (!kickPlays) {
            state.kickLead = false;
        }
        if (!snarePlays) {
            state.snareLead = false;
        }
        if (!cymbalPlays) {
            state.cymbalLead = false;
        }
    } else {
        const bool firstStep = stepIndex == 0;
        if (firstStep) {
            state.firstStepEmpty = true;
            --state.restRun;
        }
        const bool restContinues = stepIndex != stepCount - 1 && !nextStepPlays;
        if (firstStep) {
            // The first-step lead: a silent kick whose delta will carry the rest.
            putBytes(buf, {kNoteOnChannel10, 36, 0});
            state.extraBytes += 4;
        }
        seekBack(buf, static_cast<std::size_t>(state.lastDeltaWidth));
        std::int32_t rest = (state.restRun + 1) * stepTicks + stepTicks - 1;
        if (state.kickLead) {
            rest -= state.heldTiming.kick;
        } else {
            rest += state.firstStepEmpty ? 1 : 0;
        }
        if (state.snareLead) {
            rest -= state.heldTiming.snare;
        }
        if (state.cymbalLead) {
            rest -= state.heldTiming.cymbal;
        }
        rest -= state.coincidenceOffset;
        if (rest < 0) {
            // Cannot arise from valid offsets; keep the stream a valid quantity.
            restValid = false;
            rest = 0;
        }
        const int width = writeVarLen(buf, static_cast<std::uint32_t>(rest));
        truncateAtPos(buf); // the rest delta is always the last thing in the stream
        ++state.restRun;
        state.lastDeltaWidth = width;
        if (!restContinues) {
            state.extraBytes += width - 1;
        }
    }

    if (nextStepPlays) {
        state.coincidenceOffset = 0;
    }
    return restValid;
}

} // namespace tokka
