// The command line: everything a console tool is expected to take beside the
// dialogue, which stays the way settings reach the tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/settings.h"

namespace tokka {

struct Options {
    bool help = false;
    bool version = false;
    bool quiet = false;                // no summary after a run
    std::optional<std::uint32_t> seed; // replaces the clock as the run's seed
    RunChoices choices;                // --on-grid, --no-blend, --drift, --natural, --amount, --swing; --drum-channel
    std::string toPattern;             // --to-pattern: print this MIDI file as a pattern
    std::string learnPreset;           // --learn-preset: a preset from this played MIDI take
    std::string learnGroove;           // --learn-groove: a groove from this played MIDI take
    std::string groove;                // --groove: the groove file a run or --humanise plays
    bool shuffle = false;              // read those on the shuffle grid
    bool swingGiven = false;           // --swing or --swing-sixteenths
    std::string runOnly;               // the first option given that only a dialogue run takes
    // --humanise IN -o OUT | --4-mic KICK SNARE REST
    std::string humanise;             // the file to humanise; "-" standard input
    std::vector<std::string> outputs; // -o's one name, or --4-mic's three; "-" standard output
    std::string preset;               // --preset NAME|FILE; empty: studio
    bool plain = false;               // --plain: not --natural
    std::optional<int> tempo;         // --tempo BPM, for a text pattern
    bool quantise = false;            // --quantise: each drum note onto its nearest step first
    bool fourMic = false;             // --4-mic
    std::string humaniseOnly;         // the first option given that only --humanise takes
    std::vector<std::string> again;   // the arguments as given but --seed: the take's command with another seed
};

// Parses argv[1..]. False on an argument it does not know or a bad value;
// error then holds a one-line reason.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

extern const char* const kUsage;

std::string versionText();

} // namespace tokka
