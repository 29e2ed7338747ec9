// Shared test helpers: in-memory files, hex dumps for byte comparisons,
// a small independent Standard MIDI File reader, and a runner for the binary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/files.h"

namespace tokka::test {

using Bytes = std::vector<std::uint8_t>;

Bytes hexBytes(const std::string& hex); // "4D 54 68 64" -> bytes
std::string hexDump(const Bytes& bytes); // 16 bytes a line with offsets

// Compares whole byte sequences and shows both as annotated hex when they differ.
#define EXPECT_BYTES(actual, expected)                                                            \
    EXPECT_TRUE((actual) == (expected)) << "actual:\n"                                            \
                                        << ::tokka::test::hexDump(actual) << "expected:\n"        \
                                        << ::tokka::test::hexDump(expected)

// A set of files held in memory, with writes recorded.
struct MemoryFiles {
    std::map<std::string, std::string> files;  // name -> content
    std::set<std::string> unwritable;          // names whose writes fail
    std::vector<std::string> writeOrder;       // names in the order they were written
    FileAccess access();
    Bytes bytesOf(const std::string& name) const;
};

// What an independent reading of a Standard MIDI File found.
struct MidiEvent {
    std::uint32_t tick;  // absolute, from the track's start
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

struct MidiFile {
    int format = -1;
    int trackCount = -1;
    int division = -1;
    std::uint32_t tempo = 0;                 // microseconds per quarter, from the conductor track
    std::vector<MidiEvent> drumEvents;       // channel events of the second track
    std::uint32_t drumEndTick = 0;           // tick of the drum track's end of track
};

// Parses bytes strictly: chunk lengths, delta quantities, running status
// refused, every track ending with its end-of-track. On error returns nullopt
// and says why in error.
std::optional<MidiFile> readMidi(const Bytes& bytes, std::string& error);

// The drum track's length field (offset 49, big-endian); the file must have 53 bytes.
std::uint32_t drumTrackLengthField(const Bytes& bytes);

// What every file the tool writes must satisfy: a strict reading succeeds,
// format 1 with two tracks at 480 ticks, the length field equals the size
// minus 53, only channel-10 note events in the drum track, and the trailer.
bool checkTrackInvariants(const Bytes& bytes, std::string& error);

// The same facts in the form tests/mido_listing.py prints them.
std::string listingOf(const MidiFile& midi);

// An independent, well-known reader (Python's mido) run on a file.
enum class RealReader { Agrees, Missing, Failed };
// Missing: no Python with mido here; why says so. Failed: why holds the reader's complaint.
RealReader realReaderListing(const std::string& path, std::string& listing, std::string& why);

// The real binary, run in a directory with the given standard input.
struct RunResult {
    std::string out;
    std::string err;
    int status = -1;
};

// fixedTime: a calendar time in "YYYY-MM-DD hh:mm:ss" to freeze the clock at, or empty.
RunResult runBinary(const std::string& dir, const std::string& input,
                    const std::string& fixedTime = "");

bool faketimeAvailable();

std::string makeTempDir();
void writeFile(const std::string& path, const std::string& content);
std::optional<std::string> readFile(const std::string& path);
Bytes readBytes(const std::string& path);

} // namespace tokka::test
