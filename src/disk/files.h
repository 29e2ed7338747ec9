// Access to the files the tool reads and writes, passed in so that the
// dialogue and the passes run as well on an in-memory set of files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tokka {

// Takes the next piece of a file being read; false when no more is wanted.
using PieceReader = std::function<bool(std::string_view piece)>;

// An open file, read from its start: read fills into with at most most
// bytes and returns how many, 0 at the end, or -1 with why when a read
// fails. It closes the file when the last copy of it goes.
struct ByteSource {
    std::function<long(std::uint8_t* into, std::size_t most, std::string& why)> read;
    std::uint64_t size = 0; // a regular file's bytes, as it was opened; 0 where unknown (a pipe)
};

// How reading a file ended.
enum class ReadEnd : std::uint8_t {
    Done,       // to its end, or as far as the reader wanted
    CannotOpen, // it could not be opened
    CannotRead, // it was opened, and a read failed
};

// What a replace tells the user, each line without its "tokka: " or line
// break: that it waits for another run, at once, and notes once it is done.
// A failure once the files are in place (a leftover that cannot be
// removed, a folder that cannot be flushed) is no failure of the replace,
// but is told among failures, naming what it leaves.
struct ReplaceReport {
    std::function<void(const std::string& line)> waiting;
    std::vector<std::string> notes;
    std::vector<std::string> failures;
    bool outOfMemory = false; // once the files were in place: what is said of them may be missing
};

// What a run that ran out of memory after its files were in place says,
// written as it stands: nothing may be allocated to say it.
constexpr char kOutOfMemoryAfterWriting[] =
    "tokka: the files were written, but not enough memory was left to say more\n";

// One file of a run's output, complete in memory.
struct OutputFile {
    std::string name;
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
};

struct FileAccess {
    // Opens name for reading into source. CannotOpen with why when it cannot.
    std::function<ReadEnd(const std::string& name, ByteSource& source, std::string& why)> open;
    // Writes every file or changes nothing: each name holds its new bytes
    // afterwards, or, on failure, what it held before. False with the name
    // that failed and why.
    std::function<bool(const std::vector<OutputFile>& files, ReplaceReport& report, std::string& failedName,
                       std::string& why)>
        replaceFiles;
    // Whether two names mean the same file, existing or to be made, by
    // any spelling or link.
    std::function<bool(const std::string& a, const std::string& b)> sameFile;
};

// Opens name and hands its bytes to take a piece at a time, until take
// returns false or the file ends. On failure, why says what.
ReadEnd readPieces(const FileAccess& files, const std::string& name, const PieceReader& take, std::string& why);

// Hands what source still holds to take a piece at a time, as readPieces does.
ReadEnd readPiecesFrom(ByteSource& source, const PieceReader& take, std::string& why);

// The real file system. A regular file is replaced through a temporary file
// in its directory, flushed to disk and renamed over it; see replace.cpp for
// links, devices and descriptors.
FileAccess diskFileAccess();

enum class StandardDescriptors {
    Ready,
    OutputWasClosed, // now on /dev/null: the dialogue cannot reach the user
    Unsafe,          // one is closed and /dev/null cannot be opened in its place
};

// What the standard descriptors are, looked at once.
struct StandardFiles {
    StandardDescriptors state = StandardDescriptors::Ready;
    bool inputIsFile = false;   // a regular file: reading it never waits
    bool inputIsDevice = false; // a terminal or another character device
    bool sharedConsole = false; // standard output and error reach the same file or terminal
};

// Makes the standard descriptors 0, 1 and 2 safe before any file is opened:
// one that is closed is opened on /dev/null, so that no file the run writes
// can take its number.
StandardFiles guardStandardDescriptors();

} // namespace tokka
