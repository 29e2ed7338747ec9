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

// A groove's draws: a 64-bit generator (splitmix64), each of whose values
// holds eight even bytes, so that a near-normal draw of a groove's player
// costs half a step. Portable as the C standard's is: integers only.
struct GrooveRandom {
    std::uint64_t state = 0;
    std::uint64_t held = 0; // the last value, half of it spent when spare is set
    bool spare = false;
};

inline void seedGrooveRandom(GrooveRandom& rng, std::uint32_t seed) { rng = GrooveRandom{seed, 0, false}; }

inline std::uint64_t nextGrooveBits(GrooveRandom& rng)
{
    rng.state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = rng.state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace tokka
