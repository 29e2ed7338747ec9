// The run's pseudo-random source: the portable generator of the C standard's
// example, so that one seed gives the same files on every platform.
#pragma once

#include <cstdint>

namespace tokka {

struct RandomSource {
    std::uint32_t state = 1;
};

inline void seedRandom(RandomSource& rng, std::uint32_t seed) { rng.state = seed; }

constexpr std::uint32_t kRandomMultiplier = 1103515245u;
constexpr std::uint32_t kRandomIncrement = 12345u;

inline int valueOfState(std::uint32_t state) { return static_cast<int>((state >> 16) & 0x7FFFu); }

// Next value, 0..32767.
inline int nextRandom(RandomSource& rng)
{
    rng.state = rng.state * kRandomMultiplier + kRandomIncrement;
    return valueOfState(rng.state);
}

// The generator advanced n times at once: a state s becomes
// multiplier * s + increment. The values a step draws then come from the
// state at its start each with one multiply, none waiting on the one before.
struct RandomJump {
    std::uint32_t multiplier = 1;
    std::uint32_t increment = 0;
};

constexpr RandomJump randomJump(int n)
{
    RandomJump jump;
    for (int i = 0; i < n; ++i) {
        jump.multiplier *= kRandomMultiplier;
        jump.increment = jump.increment * kRandomMultiplier + kRandomIncrement;
    }
    return jump;
}

constexpr std::uint32_t jumped(std::uint32_t state, const RandomJump& jump)
{
    return state * jump.multiplier + jump.increment;
}

} // namespace tokka
