// The pass's pseudo-random source: the portable generator of the C standard's
// example, so that one seed gives the same files on every platform.
#pragma once

#include <array>
#include <cstddef>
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

// Steps of the generator taken at once: the state k steps on is
// multiplier[k] * state + increment[k], so no value waits on the one before.
template <std::size_t N>
struct RandomJumps {
    std::array<std::uint32_t, N + 1> multiplier{};
    std::array<std::uint32_t, N + 1> increment{};
};

template <std::size_t N>
constexpr RandomJumps<N> makeRandomJumps()
{
    RandomJumps<N> jumps;
    jumps.multiplier[0] = 1;
    jumps.increment[0] = 0;
    for (std::size_t k = 1; k <= N; ++k) {
        jumps.multiplier[k] = jumps.multiplier[k - 1] * 1103515245u;
        jumps.increment[k] = jumps.increment[k - 1] * 1103515245u + 12345u;
    }
    return jumps;
}

template <std::size_t N>
inline constexpr RandomJumps<N> kRandomJumps = makeRandomJumps<N>();

// The next N values, as N calls of nextRandom give them.
template <std::size_t N>
inline void nextRandoms(RandomSource& rng, int* values)
{
    const std::uint32_t state = rng.state;
    for (std::size_t k = 0; k < N; ++k) {
        const std::uint32_t s = kRandomJumps<N>.multiplier[k + 1] * state + kRandomJumps<N>.increment[k + 1];
        values[k] = static_cast<int>((s >> 16) & 0x7FFFu);
    }
    rng.state = kRandomJumps<N>.multiplier[N] * state + kRandomJumps<N>.increment[N];
}

} // namespace tokka
