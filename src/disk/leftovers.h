// What a killed run left under a temporary name, judged by the next run
// that needs the name: removed only when it bears this tool's mark and
// holds nothing of the user's; a set a kill cut in the middle of its moves
// put back, or finished where every move was made, and never deleted with
// an old take in it. Anything else is named and kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tokka {

enum class Leftover : std::uint8_t {
    Gone,      // the name is free, or changed meanwhile: take it again
    Removed,   // a killed run's new take, not yet moved in: now gone
    Recovered, // a set a kill cut, put back or finished (notes say which)
    Held,      // a live run's: wait for it
    Unknown,   // it cannot be looked into: wait, and refuse at the bound
    Foreign,   // not this tool's, or not one it can settle: kept (detail says why)
};

// Judges the file named name in the folder dirFd, in the way of a
// temporary name this run needs.
Leftover settleLeftover(int dirFd, const std::string& name, std::vector<std::string>& notes, std::string& detail);

} // namespace tokka
