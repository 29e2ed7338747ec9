// The twelve drum voices, their General MIDI notes and the three timing groups.
// This table is the one place that knows columns, notes, member orders and anchors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tokka {

constexpr int kVoiceCount = 12;
constexpr int kGroupCount = 3;

// Declared in pattern column order, so a voice's value is its column minus 1.
enum class Voice : std::uint8_t {
    Kick,
    Snare,
    OpenHiHat,
    ClosedHiHat,
    PedalHiHat,
    Crash,
    Ride,
    FloorTom,
    LowTom,
    HighMidTom,
    SideStick,
    Cowbell,
};

enum class VoiceGroup : std::uint8_t { KickGroup, SnareGroup, CymbalGroup };

// Indices of the groups in every per-group array.
constexpr std::size_t kKickGroup = 0;
constexpr std::size_t kSnareGroup = 1;
constexpr std::size_t kCymbalGroup = 2;

// General MIDI percussion note of each voice, by column - 1.
constexpr std::array<std::uint8_t, kVoiceCount> kVoiceNotes = {
    36, // Kick: Bass Drum 1
    38, // Snare: Acoustic Snare
    46, // Open Hi-Hat
    42, // Closed Hi-Hat
    44, // Pedal Hi-Hat
    49, // Crash Cymbal 1
    51, // Ride Cymbal 1
    41, // Low Floor Tom
    45, // Low Tom
    48, // Hi-Mid Tom
    37, // Side Stick
    56, // Cowbell
};

constexpr int kMaxMembers = 6;

struct GroupInfo {
    std::array<Voice, kMaxMembers> members; // note-on order inside the group block
    int memberCount;                        // members used
    std::uint8_t anchorNote;                // note of the group's velocity-0 lead event
};

// Membership is written here only; a voice's group is found from it.
constexpr std::array<GroupInfo, kGroupCount> kGroups = {{
    {{Voice::Kick, Voice::PedalHiHat, Voice::Crash}, 3, 36},
    {{Voice::Snare, Voice::FloorTom, Voice::LowTom, Voice::HighMidTom, Voice::SideStick, Voice::Cowbell}, 6, 38},
    // Ride sits between the hi-hats here but after them in the note-off list.
    {{Voice::OpenHiHat, Voice::Ride, Voice::ClosedHiHat}, 3, 46},
}};

constexpr std::size_t voiceIndex(Voice v) { return static_cast<std::size_t>(v); }
constexpr std::uint8_t noteOf(Voice v) { return kVoiceNotes[voiceIndex(v)]; }
constexpr Voice voiceOfColumn(int column) { return static_cast<Voice>(column - 1); }

// A voice's group, found from the membership above.
constexpr std::size_t findGroupOf(Voice v)
{
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        for (int m = 0; m < kGroups[g].memberCount; ++m) {
            if (kGroups[g].members[static_cast<std::size_t>(m)] == v) {
                return g;
            }
        }
    }
    return kGroupCount;
}

// The same, as a table: a player asks it for every voice of every step.
constexpr std::array<std::uint8_t, kVoiceCount> kGroupOfVoice = [] {
    std::array<std::uint8_t, kVoiceCount> group{};
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        group[v] = static_cast<std::uint8_t>(findGroupOf(static_cast<Voice>(v)));
    }
    return group;
}();

constexpr std::size_t groupOf(Voice v) { return kGroupOfVoice[voiceIndex(v)]; }

constexpr bool everyVoiceInOneGroup()
{
    std::array<int, kVoiceCount> memberships{};
    for (const GroupInfo& g : kGroups) {
        for (int m = 0; m < g.memberCount; ++m) {
            ++memberships[voiceIndex(g.members[static_cast<std::size_t>(m)])];
        }
    }
    bool once = true;
    for (const int count : memberships) {
        once = once && count == 1;
    }
    return once;
}
static_assert(everyVoiceInOneGroup(), "each voice belongs to exactly one group");

// Kick group, cymbals, snare group: the order of the note-off list, and the
// order of a step's blocks unless its last group is earlier than its first.
constexpr std::array<std::size_t, kGroupCount> kGroupOrder = {kKickGroup, kCymbalGroup, kSnareGroup};

// The note-off list: the groups in kGroupOrder, each in column order, so
// that the cymbals come 46, 42, 51 and not in their block's order.
constexpr std::array<Voice, kVoiceCount> noteOffOrder()
{
    std::array<Voice, kVoiceCount> order{};
    std::size_t at = 0;
    for (const std::size_t g : kGroupOrder) {
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            if (groupOf(static_cast<Voice>(v)) == g) {
                order[at++] = static_cast<Voice>(v);
            }
        }
    }
    return order;
}
constexpr std::array<Voice, kVoiceCount> kNoteOffOrder = noteOffOrder();

// The note of the silent events that only carry time: the kick group's lead,
// the coincidence spacer, the first-step lead and the closing note-off.
constexpr std::uint8_t kKickAnchorNote = kGroups[kKickGroup].anchorNote;

// One value per voice, by column - 1.
using Velocities = std::array<std::uint8_t, kVoiceCount>; // note-on velocities; 0: the voice is silent

// One value per group, by group index.
using GroupsPlaying = std::array<bool, kGroupCount>;
using GroupOffsets = std::array<std::int32_t, kGroupCount>; // ticks

// The voices a file renders: every voice in a single file; in four-mic mode
// the kick alone, the snare alone, and the overheads, which are all the rest.
enum class VoiceSet : std::uint8_t { Every, Kick, Snare, Overhead };

constexpr bool keeps(VoiceSet set, Voice voice)
{
    switch (set) {
    case VoiceSet::Kick:
        return voice == Voice::Kick;
    case VoiceSet::Snare:
        return voice == Voice::Snare;
    case VoiceSet::Overhead:
        return voice != Voice::Kick && voice != Voice::Snare;
    case VoiceSet::Every:
        break;
    }
    return true;
}

// A set's voices in the orders the event stream writes them, so that a
// pass that keeps one voice of twelve walks one.
struct KeptVoices {
    std::array<std::array<Voice, kMaxMembers>, kGroupCount> members{}; // of each group, note-on order
    std::array<int, kGroupCount> memberCount{};
    std::array<Voice, kVoiceCount> noteOffs{}; // note-off order
    int noteOffCount = 0;
    std::array<std::uint16_t, kGroupCount> bits{}; // of each group: bit v for voice v
    std::uint16_t allBits = 0;
};

// A group plays in a step when one of its kept voices sounds there.
constexpr bool groupPlays(const KeptVoices& kept, std::uint16_t sounding, std::size_t group)
{
    return (sounding & kept.bits[group]) != 0;
}

constexpr KeptVoices keptVoices(VoiceSet set)
{
    KeptVoices kept;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const GroupInfo& info = kGroups[g];
        for (int m = 0; m < info.memberCount; ++m) {
            const Voice voice = info.members[static_cast<std::size_t>(m)];
            if (keeps(set, voice)) {
                kept.members[g][static_cast<std::size_t>(kept.memberCount[g]++)] = voice;
                kept.bits[g] = static_cast<std::uint16_t>(kept.bits[g] | 1u << voiceIndex(voice));
            }
        }
        kept.allBits = static_cast<std::uint16_t>(kept.allBits | kept.bits[g]);
    }
    for (const Voice voice : kNoteOffOrder) {
        if (keeps(set, voice)) {
            kept.noteOffs[static_cast<std::size_t>(kept.noteOffCount++)] = voice;
        }
    }
    return kept;
}

// Known when compiling: the loops over a set's voices unroll into straight
// stores of constant units.
template <VoiceSet Set>
constexpr KeptVoices kKept = keptVoices(Set);

// Bit v set where voice v sounds.
constexpr std::uint16_t soundingBits(const Velocities& velocity)
{
    unsigned bits = 0;
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        bits |= velocity[v] != 0 ? 1u << v : 0u;
    }
    return static_cast<std::uint16_t>(bits);
}
static_assert(kVoiceCount <= 16, "a step's sounding voices fit 16 bits");

} // namespace tokka
