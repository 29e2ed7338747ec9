// The shipped presets, built into the binary for --humanise: the values of
// examples/TOKKA1.DAT to TOKKA3.DAT for one file, and of examples/4-mic/ for
// the 4-mic set, which is not blended and is tuned for that.
#pragma once

#include <string_view>

#include "model/settings.h"

namespace tokka {

struct BuiltInPreset {
    std::string_view name; // as --preset takes it
    std::string_view role; // what it plays like
    GrooveParams oneFile;
    GrooveParams fourMic;
};

constexpr BuiltInPreset kBuiltInPresets[] = {
    {"studio", "a steady, real drummer", {4, 31, 26, 30, 24, 33, 19, 0, 0, 0}, {4, 37, 26, 37, 22, 40, 24, 0, 0, 0}},
    {"funk",
     "the \"&\" sixteenths pushed early",
     {5, 37, 26, 37, 23, 40, 22, 0, 0, -11},
     {5, 45, 26, 45, 23, 48, 21, 0, 0, -7}},
    {"loose", "half as much spread again", {7, 45, 34, 45, 29, 48, 26, 0, 0, 0}, {7, 45, 37, 45, 29, 48, 31, 0, 0, 0}},
};

constexpr std::string_view kDefaultPreset = "studio";

} // namespace tokka
