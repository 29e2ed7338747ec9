// The take's notes on their bars, as a groove learns them: the groove's own
// bar, the length of bar that holds the most notes, and its meters, each
// other length of bar with enough notes, learned from its own bars.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "groove/learn_limbs.h"
#include "model/groove.h"

namespace tokka {

// The groove's own bar is section 0, its meters 1 on.
inline std::size_t sectionOfMeter(int meter) { return meter < 0 ? 0 : static_cast<std::size_t>(meter) + 1; }
inline std::size_t sectionOf(const PlacedNote& n) { return sectionOfMeter(n.meter); }
inline int meterOfSection(std::size_t section) { return static_cast<int>(section) - 1; }
int sectionSteps(const Groove& g, std::size_t section);
// " in bars of N steps" of a meter; "" of the groove's own bar.
std::string sectionWhere(const Groove& g, std::size_t section);

// The notes in bars of each length, in steps: steps are the notes', bars
// the bars' starts and the end of the last.
std::map<std::int64_t, int> notesByBarLength(const std::vector<std::int64_t>& steps,
                                             const std::vector<std::int64_t>& bars);

// The length of bar the most notes lie in, of those a groove can hold; the
// first bar's where it has as many. 0 where none can be held.
std::int64_t mostPlayedBar(const std::vector<std::int64_t>& steps, const std::vector<std::int64_t>& bars);

// Stage 1: each note at its place in its bar. Each length of bar with
// enough notes is a meter of the groove, learned from its own bars; the
// notes of the others are left out.
void placeTake(PlacedTake& t, Grid grid, const std::vector<std::int64_t>& steps, const std::vector<std::int64_t>& bars,
               Groove& groove);

} // namespace tokka
