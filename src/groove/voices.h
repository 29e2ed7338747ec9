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

constexpr int voiceIndex(Voice v) { return static_cast<int>(v); }
constexpr int groupIndex(VoiceGroup g) { return static_cast<int>(g); }
constexpr const VoiceInfo& voiceInfo(Voice v) { return kVoices[static_cast<std::size_t>(v)]; }
constexpr const GroupInfo& groupInfo(VoiceGroup g) { return kGroups[static_cast<std::size_t>(g)]; }
constexpr Voice voiceOfColumn(int column) { return static_cast<Voice>(column - 1); }

// A group plays in a step when the sum of its members' levels is non-zero.
constexpr bool groupPlays(std::int32_t groupSum) { return groupSum != 0; }

} // namespace tokka
