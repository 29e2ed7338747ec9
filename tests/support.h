// Shared test helpers: in-memory files, hex dumps for byte comparisons,
// a small independent Standard MIDI File reader, and a runner for the binary.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk/files.h"
#include "midi/buffer.h"
#include "model/pattern_table.h"

namespace tokka::test {

using Bytes = std::vector<std::uint8_t>;

Bytes hexBytes(const std::string& hex);  // "4D 54 68 64" -> bytes
Bytes contents(const ByteBuffer& buf);   // the buffer's data
std::string hexDump(const Bytes& bytes); // 16 bytes a line with offsets

// Compares whole byte sequences and shows both as annotated hex when they differ.
#define EXPECT_BYTES(actual, expected)                                                                                 \
    EXPECT_TRUE((actual) == (expected)) << "actual:\n"                                                                 \
                                        << ::tokka::test::hexDump(actual) << "expected:\n"                             \
                                        << ::tokka::test::hexDump(expected)

// A whole pattern text at once, as the dialogue reads a file a piece at a
// time. On a malformed line false with detail "name:line: what was wrong".
bool readPattern(std::string_view text, std::string_view fileName, PatternTable& table, std::string& detail);

// Bytes held in memory as an open file, read at most pieceSize at a time.
ByteSource memorySource(std::string bytes, std::size_t pieceSize);

// A set of files held in memory, with reads and writes recorded. Files are
// read in pieces of pieceSize bytes, so readers meet every piece boundary.
struct MemoryFiles {
    std::map<std::string, std::string> files; // name -> content
    std::set<std::string> unwritable;         // names whose writes fail
    std::vector<std::string> writeOrder;      // names in the order they were written
    std::vector<std::string> readOrder;       // names in the order they were opened
    std::size_t bytesRead = 0;                // bytes handed to readers
    std::size_t pieceSize = 7;
    FileAccess access();
    Bytes bytesOf(const std::string& name) const;
};

// What an independent reading of a Standard MIDI File found.
struct MidiEvent {
    std::uint32_t tick; // absolute, from the track's start
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

struct MidiFile {
    int format = -1;
    int trackCount = -1;
    int division = -1;
    std::uint32_t tempo = 0;           // microseconds per quarter, from the conductor track
    std::vector<MidiEvent> drumEvents; // channel events of the second track
    std::uint32_t drumEndTick = 0;     // tick of the drum track's end of track
};

// Parses bytes strictly: chunk lengths, delta quantities, running status
// refused, every track ending with its end-of-track. On error returns nullopt
// and says why in error.
std::optional<MidiFile> readMidi(const Bytes& bytes, std::string& error);

// Note-ons on channel 10 with a velocity: the notes a listener hears.
std::size_t soundingNoteOns(const MidiFile& midi);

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

// args are passed to the binary; a test that needs the same take twice gives --seed.
RunResult runBinary(const std::string& dir, const std::string& input, const std::vector<std::string>& args = {});

// Text made as it is written, so that a huge input never sits in the test's
// memory (which a child would start with): head, repeat times over, tail.
struct StreamedText {
    std::string head;
    std::string repeat;
    std::size_t times = 0;
    std::string tail;
};

// The real binary in a process of its own, with what a hostile caller can set.
struct ProcessSpec {
    std::string dir;               // working directory
    std::vector<std::string> args; // command-line arguments
    bool preloadable = false;      // run the dynamic build, for LD_PRELOAD
    std::string binary;            // or this program instead of the build's
    std::string input;             // standard input
    std::string stdinPath;         // or standard input from this file, when set
    bool stdinStaysOpen = false;   // or a pipe carrying input whose writer stays open until the run ends
    std::vector<std::string> env;  // NAME=value added to the environment
    std::string stdoutPath;        // standard output to this file instead of being captured
    bool stdoutAppends = false;    // that file opened to append, as >> opens it
    bool errToOut = false;         // standard error where standard output goes, as on one terminal
    bool stdoutPipe = false;       // standard output a pipe, read whole into out
    bool pipeOnFd3 = false;        // that pipe on descriptor 3 instead, standard output /dev/null (3>&1 >/dev/null)
    bool closeStdin = false;       // start with these descriptors closed
    bool closeStdout = false;
    bool closeStderr = false;
    bool stdoutReaderGone = false;   // standard output a pipe whose reader has gone
    std::optional<StreamedText> fd3; // descriptor 3: a pipe carrying this text
    std::size_t memoryLimit = 0;     // bytes of address space; 0: none
    std::size_t fileSizeLimit = 0;   // bytes; 0: none
    int uid = -1;                    // run as this user and group (needs root)
    int gid = -1;
    int timeoutSeconds = 60;                   // killed after this long
    std::function<void(int pid)> whileRunning; // runs in the test while the binary does
    // Or this, given the file its standard error goes to, which it may read as it grows.
    std::function<void(int pid, const std::string& errFile)> whileRunningErr;
};

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, -1 when ended by a signal
    int signal = 0;  // the signal that ended it
    bool timedOut = false;
    long maxRssKb = 0; // peak resident memory
};

ProcessResult runProcess(const ProcessSpec& spec);

// Waits up to a minute until the file holds text. False if it never does.
bool waitForText(const std::string& file, const std::string& text);

// The tool as this build made it.
const char* builtBinary();
// The build's dynamic binary, which a preloaded library can reach.
const char* dynamicBinary();

// Whether this build runs under the sanitizers, whose runtime needs more
// address space than any limit meant for the program itself.
bool sanitizedBuild();

// The run held to bytes of address space, or under the sanitizers, whose
// runtime needs more, to 512 MB of resident memory.
void boundMemory(ProcessSpec& spec, std::size_t bytes);

// A directory of its own for a test, removed with everything in it.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

std::string makeTempDir();
// A temporary file of the tool's: an output's name with a dot before and ".tokka" after.
bool isTemporaryName(const std::string& name);
void writeFile(const std::string& path, const std::string& content);
std::optional<std::string> readFile(const std::string& path);
Bytes readBytes(const std::string& path);

} // namespace tokka::test
