// The Standard MIDI File frame.
#include "midi/smf.h"

#include <cstring>

#include "midi/varlen.h"
#include "model/voices.h"

namespace tokka {

namespace {

constexpr std::uint8_t kMetaEvent = 0xFF;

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
    const auto mpq = static_cast<std::uint32_t>(60000000 / tempo);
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

void closeDrumTrack(ByteBuffer& buf)
{
    seekEnd(buf);
    // A note-off of the kick anchor, then end of track 120 ticks later.
    putBytes(buf,
             {kNoteOnChannel10, kKickAnchorNote, 0x00, static_cast<std::uint8_t>(kTrailerTicks), 0xFF, 0x2F, 0x00});
    patchTrackLength(buf);
}

void shiftTrackEarlier(ByteBuffer& buf, std::uint32_t ticks)
{
    std::uint8_t* const data = buf.storage.get();
    std::size_t at = kStreamStart - 1; // the delta before the first event
    while (ticks > 0 && at < buf.size) {
        std::uint32_t delta = 0;
        std::size_t width = 0;
        do {
            delta = delta << 7 | (data[at + width] & 0x7Fu);
        } while ((data[at + width++] & 0x80u) != 0);
        const std::uint32_t taken = delta < ticks ? delta : ticks;
        ticks -= taken;
        std::uint8_t shorter[kMaxVarLenWidth];
        int newWidth = 0;
        putVarLen(shorter, delta - taken, newWidth);
        // A delta only gets narrower: what follows it moves up.
        std::memmove(data + at + newWidth, data + at + width, buf.size - at - width);
        std::memcpy(data + at, shorter, static_cast<std::size_t>(newWidth));
        buf.size -= width - static_cast<std::size_t>(newWidth);
        at += static_cast<std::size_t>(newWidth);
        if (data[at] == kMetaEvent) {
            break; // the end of the track
        }
        at += 3; // the event's status, note and velocity; its delta follows
    }
    patchTrackLength(buf);
}

} // namespace tokka
