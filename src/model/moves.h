// How far a take moved its notes from where they stood, in ms at the tempo
// in force: what a summary tells the musician.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tokka {

struct MoveSize {
    double sumMs = 0; // signed: later is positive
    double sumAbsMs = 0;
    double mostMs = 0; // the largest, either way
    std::int64_t notes = 0;
};

inline void addMove(MoveSize& size, double ms)
{
    size.sumMs += ms;
    size.sumAbsMs += std::abs(ms);
    size.mostMs = std::max(size.mostMs, std::abs(ms));
    ++size.notes;
}

inline double meanMs(const MoveSize& size) { return size.notes > 0 ? size.sumMs / static_cast<double>(size.notes) : 0; }
inline double meanAbsMs(const MoveSize& size)
{
    return size.notes > 0 ? size.sumAbsMs / static_cast<double>(size.notes) : 0;
}

} // namespace tokka
