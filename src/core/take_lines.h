// The last lines of every summary: the feel by name with how the notes
// moved, and the command that makes the take again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/moves.h"

namespace tokka {

// What a summary says of the take beside its files: the feel by name, how
// its notes moved, and the command that makes it again.
struct TakeReport {
    std::string feel;               // the feel as the user chose it
    bool onTheGrid = false;         // the feel keeps the take on the grid on the whole
    std::string plainHint;          // where it does not, what would
    MoveSize moves;                 // the notes' moves from their places on the grid, or in the take
    std::vector<std::string> again; // the arguments but the seed
    bool sameAnswers = false;       // the dialogue's: the answers are needed again too
};

// The command that makes a take again: tokka, the arguments and the seed,
// each quoted where a shell would read it otherwise.
std::string againCommand(const std::vector<std::string>& arguments, std::uint32_t seed);

// The feel line and the again line of a summary.
std::string takeLines(const TakeReport& take, std::uint32_t seed);

} // namespace tokka
