// MIDI variable-length quantities: seven bits a byte, most significant
// first, bit 7 set on every byte but the last.
#pragma once

#include <cstdint>

namespace tokka {

constexpr int kMaxVarLenWidth = 4; // 28 bits

// Writes value (below 2^28) at p; sets width to the bytes written and
// returns the position after them.
inline std::uint8_t* putVarLen(std::uint8_t* p, std::uint32_t value, int& width)
{
    width = 1;
    while (width < kMaxVarLenWidth && (value >> (7 * width)) != 0) {
        ++width;
    }
    for (int i = width - 1; i > 0; --i) {
        *p++ = static_cast<std::uint8_t>(0x80 | ((value >> (7 * i)) & 0x7F));
    }
    *p++ = static_cast<std::uint8_t>(value & 0x7F);
    return p;
}

} // namespace tokka
