// The keys of the drum channel: the General MIDI and GM2 percussion names,
// the voice of a pattern a key is read as, and the timing group every key
// moves with when a song is humanised. The one table of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/voices.h"

namespace tokka {

struct DrumKey {
    const char* name;  // the General MIDI or GM2 name; "" for a key with none
    bool hasVoice;     // a pattern's voice stands for it
    Voice voice;       // that voice
    std::size_t group; // the timing group it moves with: kKickGroup, kSnareGroup or kCymbalGroup
};

constexpr int kFirstNamedKey = 27;
constexpr int kLastNamedKey = 87;

namespace detail {

struct KeyEntry {
    int key;
    const char* name;
    bool hasVoice;
    Voice voice;
    std::size_t group;
};

// By family: the kick and bass drums, the crash-like cymbals and the pedal
// hi-hat move with the kick group, as the crash does; drums and hand drums
// (toms, congas, bongos, timbales, cuicas, surdos, the slap) and the cowbell
// with the snare group; hi-hats, rides, shakers and the other small metal
// and wooden sounds (tambourine, agogos, cabasa, maracas, guiros, claves,
// wood blocks, triangles, bells, castanets, clicks, whistles) with the
// cymbal group. Any other key moves with the snare group.
constexpr KeyEntry kKeyEntries[] = {
    {27, "high Q", false, Voice::Kick, kCymbalGroup},
    {28, "slap", false, Voice::Kick, kSnareGroup},
    {29, "scratch push", false, Voice::Kick, kCymbalGroup},
    {30, "scratch pull", false, Voice::Kick, kCymbalGroup},
    {31, "sticks", false, Voice::Kick, kCymbalGroup},
    {32, "square click", false, Voice::Kick, kCymbalGroup},
    {33, "metronome click", false, Voice::Kick, kCymbalGroup},
    {34, "metronome bell", false, Voice::Kick, kCymbalGroup},
    {35, "acoustic bass drum", true, Voice::Kick, kKickGroup},
    {36, "bass drum 1", true, Voice::Kick, kKickGroup},
    {37, "side stick", true, Voice::SideStick, kSnareGroup},
    {38, "acoustic snare", true, Voice::Snare, kSnareGroup},
    {39, "hand clap", true, Voice::Snare, kSnareGroup},
    {40, "electric snare", true, Voice::Snare, kSnareGroup},
    {41, "low floor tom", true, Voice::FloorTom, kSnareGroup},
    {42, "closed hi-hat", true, Voice::ClosedHiHat, kCymbalGroup},
    {43, "high floor tom", true, Voice::FloorTom, kSnareGroup},
    {44, "pedal hi-hat", true, Voice::PedalHiHat, kKickGroup},
    {45, "low tom", true, Voice::LowTom, kSnareGroup},
    {46, "open hi-hat", true, Voice::OpenHiHat, kCymbalGroup},
    {47, "low-mid tom", true, Voice::LowTom, kSnareGroup},
    {48, "hi-mid tom", true, Voice::HighMidTom, kSnareGroup},
    {49, "crash cymbal 1", true, Voice::Crash, kKickGroup},
    {50, "high tom", true, Voice::HighMidTom, kSnareGroup},
    {51, "ride cymbal 1", true, Voice::Ride, kCymbalGroup},
    {52, "chinese cymbal", true, Voice::Crash, kKickGroup},
    {53, "ride bell", true, Voice::Ride, kCymbalGroup},
    {54, "tambourine", false, Voice::Kick, kCymbalGroup},
    {55, "splash cymbal", true, Voice::Crash, kKickGroup},
    {56, "cowbell", true, Voice::Cowbell, kSnareGroup},
    {57, "crash cymbal 2", true, Voice::Crash, kKickGroup},
    {58, "vibraslap", false, Voice::Kick, kCymbalGroup},
    {59, "ride cymbal 2", true, Voice::Ride, kCymbalGroup},
    {60, "hi bongo", false, Voice::Kick, kSnareGroup},
    {61, "low bongo", false, Voice::Kick, kSnareGroup},
    {62, "mute hi conga", false, Voice::Kick, kSnareGroup},
    {63, "open hi conga", false, Voice::Kick, kSnareGroup},
    {64, "low conga", false, Voice::Kick, kSnareGroup},
    {65, "high timbale", false, Voice::Kick, kSnareGroup},
    {66, "low timbale", false, Voice::Kick, kSnareGroup},
    {67, "high agogo", false, Voice::Kick, kCymbalGroup},
    {68, "low agogo", false, Voice::Kick, kCymbalGroup},
    {69, "cabasa", false, Voice::Kick, kCymbalGroup},
    {70, "maracas", false, Voice::Kick, kCymbalGroup},
    {71, "short whistle", false, Voice::Kick, kCymbalGroup},
    {72, "long whistle", false, Voice::Kick, kCymbalGroup},
    {73, "short guiro", false, Voice::Kick, kCymbalGroup},
    {74, "long guiro", false, Voice::Kick, kCymbalGroup},
    {75, "claves", false, Voice::Kick, kCymbalGroup},
    {76, "hi wood block", false, Voice::Kick, kCymbalGroup},
    {77, "low wood block", false, Voice::Kick, kCymbalGroup},
    {78, "mute cuica", false, Voice::Kick, kSnareGroup},
    {79, "open cuica", false, Voice::Kick, kSnareGroup},
    {80, "mute triangle", false, Voice::Kick, kCymbalGroup},
    {81, "open triangle", false, Voice::Kick, kCymbalGroup},
    {82, "shaker", false, Voice::Kick, kCymbalGroup},
    {83, "jingle bell", false, Voice::Kick, kCymbalGroup},
    {84, "belltree", false, Voice::Kick, kCymbalGroup},
    {85, "castanets", false, Voice::Kick, kCymbalGroup},
    {86, "mute surdo", false, Voice::Kick, kSnareGroup},
    {87, "open surdo", false, Voice::Kick, kSnareGroup},
};

constexpr std::array<DrumKey, 128> makeDrumKeys()
{
    // Every key outside the named ones: no name, no voice, the snare group.
    // (std::fill is no constexpr before C++20.)
    std::array<DrumKey, 128> keys{};
    for (DrumKey& k : keys) {
        // cppcheck-suppress useStlAlgorithm
        k = {"", false, Voice::Kick, kSnareGroup};
    }
    for (const KeyEntry& e : kKeyEntries) {
        keys[static_cast<std::size_t>(e.key)] = {e.name, e.hasVoice, e.voice, e.group};
    }
    return keys;
}

} // namespace detail

constexpr std::array<DrumKey, 128> kDrumKeys = detail::makeDrumKeys();

static_assert(sizeof detail::kKeyEntries / sizeof detail::kKeyEntries[0] == kLastNamedKey - kFirstNamedKey + 1,
              "every key 27..87 named once");

// A pattern voice's key is read back as that voice, in that voice's group.
constexpr bool keysMatchVoices()
{
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        const DrumKey& k = kDrumKeys[kVoiceNotes[v]];
        if (!k.hasVoice || static_cast<std::size_t>(k.voice) != v || k.group != groupOf(static_cast<Voice>(v))) {
            return false;
        }
    }
    return true;
}
static_assert(keysMatchVoices(), "each voice's own key reads as the voice, in its group");

// A key in a 4-mic set's file as its voice is: one no voice stands for goes
// with every other voice.
constexpr bool keepsKey(VoiceSet set, std::uint8_t key)
{
    const DrumKey& k = kDrumKeys[key];
    return k.hasVoice ? keeps(set, k.voice) : set == VoiceSet::Overhead || set == VoiceSet::Every;
}

} // namespace tokka
