// The file frame: header, conductor track, drum preamble, length and trailer.
#include <gtest/gtest.h>

#include "midi/smf.h"
#include "support.h"

namespace tokka {
namespace {

using test::Bytes;
using test::hexBytes;

Bytes emptyDrumFile(int tempo)
{
    ByteBuffer buf;
    writeFileHead(buf, tempo);
    constexpr std::size_t kHeadSize = 57; // the header, the conductor track, the drum chunk up to FF 03 40
    EXPECT_EQ(buf.pos, kHeadSize);
    writeDrumPreamble(buf);
    EXPECT_EQ(buf.pos, kStreamStart);
    closeDrumTrack(buf);
    return test::contents(buf);
}

struct TempoCase {
    int tempo;
    const char* bytes;
};

TEST(MidiFile, TempoBytesAreTheTruncatedMicrosecondsPerQuarter)
{
    const TempoCase cases[] = {
        {40, "16 E3 60"}, {100, "09 27 C0"}, {110, "08 52 AE"}, {120, "07 A1 20"}, {140, "06 8A 1B"}, {255, "03 97 1E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        const auto t = tempoBytes(c.tempo);
        EXPECT_BYTES(Bytes(t.begin(), t.end()), hexBytes(c.bytes));
        const Bytes file = emptyDrumFile(c.tempo);
        EXPECT_BYTES(Bytes(file.begin() + 38, file.begin() + 41), hexBytes(c.bytes));
    }
}

TEST(MidiFile, CloseDrumTrackPatchesLengthAndAppendsTrailerAtTheEnd)
{
    ByteBuffer buf;
    writeFileHead(buf, 120);
    writeDrumPreamble(buf);
    // A stream of two events; the write position is left inside it, as a rewrite would.
    putBytes(buf, {0x99, 0x24, 0x40, 0x01, 0x99, 0x24, 0x00, 0x81, 0x6F});
    seekTo(buf, buf.size - 3);
    closeDrumTrack(buf);
    ASSERT_EQ(buf.size, kStreamStart + 9 + kTrailerSize);
    const Bytes data = test::contents(buf);
    const std::uint32_t length = test::drumTrackLengthField(data);
    EXPECT_EQ(length, data.size() - 53);
    EXPECT_EQ(data[53], 0);
    EXPECT_BYTES(Bytes(data.end() - 7, data.end()), hexBytes("99 24 00 78 FF 2F 00"));
}

} // namespace
} // namespace tokka
