// The twelve drum voices, their General MIDI notes and the three timing groups.
// This table is the one place that knows columns, notes, member orders and anchors.
#pragma once

#include <array>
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

struct VoiceInfo {
    int column;        // 1..12, position of the level in a pattern line
    std::uint8_t note; // General MIDI percussion note
    VoiceGroup group;  // gives the voice its timing
};

struct GroupInfo {
    std::array<Voice, 6> members; // note-on order inside the group block
    int memberCount;              // members used
    std::uint8_t anchorNote;      // note of the group's velocity-0 lead event
};

constexpr std::array<VoiceInfo, kVoiceCount> kVoices = {{
    {1, 36, VoiceGroup::KickGroup},    // Bass Drum 1
    {2, 38, VoiceGroup::SnareGroup},   // Acoustic Snare
    {3, 46, VoiceGroup::CymbalGroup},  // Open Hi-Hat
    {4, 42, VoiceGroup::CymbalGroup},  // Closed Hi-Hat
    {5, 44, VoiceGroup::KickGroup},    // Pedal Hi-Hat
    {6, 49, VoiceGroup::KickGroup},    // Crash Cymbal 1
    {7, 51, VoiceGroup::CymbalGroup},  // Ride Cymbal 1
    {8, 41, VoiceGroup::SnareGroup},   // Low Floor Tom
    {9, 45, VoiceGroup::SnareGroup},   // Low Tom
    {10, 48, VoiceGroup::SnareGroup},  // Hi-Mid Tom
    {11, 37, VoiceGroup::SnareGroup},  // Side Stick
    {12, 56, VoiceGroup::SnareGroup},  // Cowbell
}};

constexpr std::array<GroupInfo, kGroupCount> kGroups = {{
    {{Voice::Kick, Voice::PedalHiHat, Voice::Crash, Voice::Kick, Voice::Kick, Voice::Kick}, 3, 36},
    {{Voice::Snare, Voice::FloorTom, Voice::LowTom, Voice::HighMidTom, Voice::SideStick,
      Voice::Cowbell},
     6,
     38},
    // Ride sits between the hi-hats here but after them in the note-off list.
    {{Voice::OpenHiHat, Voice::Ride, Voice::ClosedHiHat, Voice::Kick, Voice::Kick, Voice::Kick},
     3,
     46},
}};

// Kick group, then cymbals (46, 42, 51), then the snare group.
constexpr std::array<Voice, kVoiceCount> kNoteOffOrder = {{
    Voice::Kick, Voice::PedalHiHat, Voice::Crash, Voice::OpenHiHat, Voice::ClosedHiHat,
    Voice::Ride, Voice::Snare, Voice::FloorTom, Voice::LowTom, Voice::HighMidTom,
    Voice::SideStick, Voice::Cowbell,
}};

// Indices of the groups in every per-group array.
constexpr std::size_t kKickGroup = 0;
constexpr std::size_t kSnareGroup = 1;
constexpr std::size_t kCymbalGroup = 2;

// The note of the silent events that only carry time: the kick group's lead,
// the coincidence spacer, the first-step lead and the closing note-off.
constexpr std::uint8_t kKickAnchorNote = 36;

constexpr int voiceIndex(Voice v) { return static_cast<int>(v); }
constexpr int groupIndex(VoiceGroup g) { return static_cast<int>(g); }
constexpr const VoiceInfo& voiceInfo(Voice v) { return kVoices[static_cast<std::size_t>(v)]; }
constexpr const GroupInfo& groupInfo(VoiceGroup g) { return kGroups[static_cast<std::size_t>(g)]; }
constexpr Voice voiceOfColumn(int column) { return static_cast<Voice>(column - 1); }

// One value per voice, by column - 1.
using StepLevels = std::array<std::uint8_t, kVoiceCount>; // levels 0..9
using Velocities = std::array<std::uint8_t, kVoiceCount>; // note-on velocities; 0: the voice is silent

// One value per group, by group index.
using GroupsPlaying = std::array<bool, kGroupCount>;
using GroupOffsets = std::array<std::int32_t, kGroupCount>; // ticks after the step's start

// The voices a pass renders, by column - 1.
using VoiceMask = std::array<bool, kVoiceCount>;

constexpr int kKickPass = 0;
constexpr int kSnarePass = 1;
constexpr int kFullPass = 2;

// The voices a pass renders: every voice in a single file; in 4-mic mode the
// kick alone, the snare alone, and the overheads, which are all the rest.
enum class VoiceSet : std::uint8_t { Every, Kick, Snare, Overhead };

constexpr VoiceSet passVoiceSet(int fourMic, int pass)
{
    if (fourMic != 1) {
        return VoiceSet::Every;
    }
    switch (pass) {
    case kKickPass:
        return VoiceSet::Kick;
    case kSnarePass:
        return VoiceSet::Snare;
    default:
        return VoiceSet::Overhead;
    }
}

constexpr VoiceMask voiceMask(VoiceSet set)
{
    VoiceMask mask{};
    for (std::size_t v = 0; v < mask.size(); ++v) {
        const auto voice = static_cast<Voice>(v);
        switch (set) {
        case VoiceSet::Every:
            mask[v] = true;
            break;
        case VoiceSet::Kick:
            mask[v] = voice == Voice::Kick;
            break;
        case VoiceSet::Snare:
            mask[v] = voice == Voice::Snare;
            break;
        case VoiceSet::Overhead:
            mask[v] = voice != Voice::Kick && voice != Voice::Snare;
            break;
        }
    }
    return mask;
}

constexpr VoiceMask passVoices(int fourMic, int pass) { return voiceMask(passVoiceSet(fourMic, pass)); }

// A pass's voices in the orders the event stream writes them, so that a
// pass that keeps one voice of twelve walks one.
struct KeptVoices {
    std::array<std::array<Voice, 6>, kGroupCount> members{}; // of each group, note-on order
    std::array<int, kGroupCount> memberCount{};
    std::array<Voice, kVoiceCount> noteOffs{};                 // note-off order
    int noteOffCount = 0;
    std::array<std::uint16_t, kGroupCount> bits{};             // of each group: bit v for voice v
};

constexpr KeptVoices keptVoices(const VoiceMask& mask)
{
    KeptVoices kept;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const GroupInfo& info = kGroups[g];
        for (int m = 0; m < info.memberCount; ++m) {
            const Voice voice = info.members[static_cast<std::size_t>(m)];
            if (mask[static_cast<std::size_t>(voice)]) {
                kept.members[g][static_cast<std::size_t>(kept.memberCount[g]++)] = voice;
                kept.bits[g] = static_cast<std::uint16_t>(kept.bits[g] | 1u << static_cast<unsigned>(voice));
            }
        }
    }
    for (const Voice voice : kNoteOffOrder) {
        if (mask[static_cast<std::size_t>(voice)]) {
            kept.noteOffs[static_cast<std::size_t>(kept.noteOffCount++)] = voice;
        }
    }
    return kept;
}

// Bit v set where voice v sounds.
constexpr std::uint16_t soundingBits(const Velocities& velocity)
{
    unsigned bits = 0;
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        bits |= velocity[v] != 0 ? 1u << v : 0u;
    }
    return static_cast<std::uint16_t>(bits);
}

// Which groups of a pass play, from the voices that sound as soundingBits gives them.
constexpr GroupsPlaying playingOfBits(const KeptVoices& kept, std::uint16_t sounding)
{
    return {(sounding & kept.bits[0]) != 0, (sounding & kept.bits[1]) != 0, (sounding & kept.bits[2]) != 0};
}

} // namespace tokka
