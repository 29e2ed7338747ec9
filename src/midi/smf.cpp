// The Standard MIDI File frame.
#include "midi/smf.h"

#include <algorithm>
#include <cstring>

#include "midi/varlen.h"
#include "model/units.h"
#include "model/voices.h"

namespace tokka {

namespace {

void patchTrackLength(ByteBuffer& buf)
{
    constexpr std::size_t kLengthEnd = kTrackLengthAt + 4;
    const auto length = static_cast<std::uint32_t>(buf.size - kLengthEnd);
    seekTo(buf, kTrackLengthAt);
    putBytes(buf, {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                   static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    seekEnd(buf);
}

} // namespace

std::array<std::uint8_t, 3> tempoBytes(int tempo)
{
    // The fraction of the microseconds is dropped, never rounded: 110 BPM is 545454.
    const std::uint32_t mpq = microsOf(tempo);
    return {static_cast<std::uint8_t>(mpq >> 16), static_cast<std::uint8_t>(mpq >> 8), static_cast<std::uint8_t>(mpq)};
}

void writeFileHead(ByteBuffer& buf, int tempo)
{
    const auto t = tempoBytes(tempo);
    putBytes(buf, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, static_cast<std::uint8_t>(kTicksPerQuarter >> 8),
                   static_cast<std::uint8_t>(kTicksPerQuarter)});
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
    constexpr std::size_t kNameAndDelta = 64 + 1;
    std::memset(roomAt(buf, kNameAndDelta), 0, kNameAndDelta);
    commitBytes(buf, kNameAndDelta);
}

void closeDrumTrack(ByteBuffer& buf, std::int32_t debt)
{
    seekEnd(buf);
    // A note-off of the kick anchor, then end of track 120 ticks later.
    const auto trailer = static_cast<std::uint8_t>(kTrailerTicks - std::clamp(debt, 0, kTrailerTicks));
    putBytes(buf, {kNoteOnChannel10, kKickAnchorNote, 0x00, trailer, 0xFF, 0x2F, 0x00});
    patchTrackLength(buf);
}

} // namespace tokka
