// The dialogue's prompts as the user sees them, for composing expected output.
#pragma once

#include <string>

namespace tokka::test {

// Supplies the literal text that tests join, in the order of the dialogue, and compare with
// captured output. Spelling, spaces and line breaks are part of the expected bytes, so correcting
// a word here makes those comparisons fail. The two heads are built from the strings above them
// and must stay below.
inline const std::string kAskInput = "Input file (Text data)? \n";
inline const std::string kAskFourMic = "4-Mic. Sim. 1 or ather num. ? 1=yes \n";
inline const std::string kAskOutput = "Output file (Midi data)? \n";
inline const std::string kAskKick = "Kick-out file (Midi data)? \n";
inline const std::string kAskSnare = "Snare-out file (Midi data)? \n";
inline const std::string kAskOverhead = "Overhead-out file (Midi data)? \n";
inline const std::string kAskShuffle = "Shufle 1 or any other .num ? 1=yes \n";
inline const std::string kAskPreset = "Using Tokka data ? \n1=Tokka[1] 2=Tokka[2] 3=Tokka[3] 4=Now customize 0=Non \n";
// Has no line break, so a message that follows it lands on the same line.
inline const std::string kAskTempo = "Tempo?";
inline const std::string kCustomise[10] = {
    "Velocity randamaize ? \n0<=x<=7 0=non randamaize \n",
    "Time of-set of kick & crush & pedal hi-hat? \n0<=d<=60, 0=non off-set \n",
    "Time randamaize of kick & etc. ?\n0<=60, 0=non \n",
    "Snare & tom-tom & side-stick & cow-bell's off-set ?\n0<=t<=60 \n",
    "Snare & etc. randamaize ? 0<=d<=60 \n",
    "Hi-hat & ride-symbal off-set ? 0<=t<=60 \n",
    "Hi-hat 6 etc. randamaize ? 0<=d<=60 \n",
    "Rock Param -60<=t<=60 ? \n",
    "Metal Param -60<=t<=60 ? \n",
    "Funk Param -60<=t<=60 ? \n",
};

// The questions up to the preset choice in single-file mode.
inline const std::string kSingleFileHead = kAskInput + kAskFourMic + kAskOutput + kAskShuffle + kAskPreset;
inline const std::string kFourMicHead =
    kAskInput + kAskFourMic + kAskKick + kAskSnare + kAskOverhead + kAskShuffle + kAskPreset;

// Joins the first count prompts: 0 gives an empty string, 10 the whole set. A larger count would
// index past the array.
inline std::string customisePrompts(int count)
{
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += kCustomise[i];
    }
    return s;
}

} // namespace tokka::test
