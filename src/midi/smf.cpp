// The Standard MIDI File frame.
#include "midi/smf.h"

namespace tokka {

std::array<std::uint8_t, 3> tempoBytes(int tempo)
{
    const double mpq = 1000000.0 * 60.0 / tempo;
    const auto t1 = static_cast<std::int32_t>(mpq / 65536.0);
    const auto t2 = static_cast<std::int32_t>((mpq - 65536.0 * t1) / 256.0);
    const auto t3 = static_cast<std::int32_t>(mpq - 65536.0 * t1 - 256.0 * t2);
    return {static_cast<std::uint8_t>(t1 & 0xFF), static_cast<std::uint8_t>(t2 & 0xFF),
            static_cast<std::uint8_t>(t3 & 0xFF)};
}

void writeFileHead(ByteBuffer& buf, int tempo)
{
    const auto t = tempoBytes(tempo);
    putBytes(buf, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0});
    // Conductor track: empty name, 4/4 with 24 clocks per click and 8 32nds per quarter, tempo.
    putBytes(buf, {'M', 'T', 'r', 'k', 0, 0, 0, 23});
    putBytes(buf, {0, 0xFF, 0x03, 0x00});
    putBytes(buf, {0, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    putBytes(buf, {0, 0xFF, 0x51, 0x03, t[0], t[1], t[2]});
    putBytes(buf, {0, 0xFF, 0x2F, 0x00});
    // Drum track: length patched when the pass ends; a 64-byte name event opens it.
    putBytes(buf, {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    putBytes(buf, {0, 0xFF, 0x03, 0x40});
}

void writeDrumPreamble(ByteBuffer& buf)
{
    for (int i = 0; i < 64 + 1; ++i) {
        putByte(buf, 0);
    }
}

void closeDrumTrack(ByteBuffer& buf, std::int32_t eventCount, std::int32_t extraBytes)
{
    const auto length = static_cast<std::uint32_t>(trackLength(eventCount, extraBytes));
    seekTo(buf, kTrackLengthAt);
    putBytes(buf, {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                   static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    putByte(buf, 0);
    seekEnd(buf);
    // A note-off of the kick anchor, then end of track 120 ticks later.
    putBytes(buf, {0x99, 0x24, 0x00, 0x78, 0xFF, 0x2F, 0x00});
}

} // namespace tokka
