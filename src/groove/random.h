// The run's pseudo-random source: the portable generator of the C standard's
// example, so that one seed gives the same files on every platform.
#pragma once

#include <cstdint>

namespace tokka {

struct RandomSource {
    std::uint32_t state = 1;
};

inline void seedRandom(RandomSource& rng, std::uint32_t seed) { rng.state = seed; }

// Next value, 0..32767.
inline int nextRandom(RandomSource& rng)
{
    rng.state = rng.state * 1103515245u + 12345u;
    return static_cast<int>((rng.state >> 16) & 0x7FFFu);
}

} // namespace tokka
