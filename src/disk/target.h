// A replace as the disk sees it, shared by its parts: its outputs as they
// are prepared (prepare.cpp), their temporary files (temp_file.cpp), and the
// commit and its undo (replace.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "disk/files.h"
#include "disk/marks.h"
#include "disk/paths.h"
#include "disk/temps.h"

namespace tokka {

enum class WriteKind : std::uint8_t {
    Rename,     // a temporary file moved over the name
    Device,     // a fifo, socket or device, written through its name
    Descriptor, // a descriptor the run was given, written as it was opened
};

struct Target {
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    const OutputFile* file = nullptr;
    WriteKind kind = WriteKind::Rename;
    ResolvedName where;     // its folder and last part, links followed; where.exists and where.st: what it held
    struct stat dir {};     // of the folder
    std::string temp;       // the name of its temporary file, beside it
    int fd = -1;            // the temporary file being written, or a device
    bool anonymous = false; // made without a name, which it takes once complete
    int tempLock = -1;      // the new file, held and locked once fd is closed
    int descriptor = -1;
    int oldLock = -1;       // the old file, locked while the set commits
    bool marked = false;    // the new file bears the set's mark (where the file system takes one)
    bool oldMarked = false; // so does the old file, moved out by an exchange
    bool hasTemp = false;   // the temporary name is this run's to remove
    bool exchanged = false; // the temporary name now holds the old file
    bool created = false;   // moved into place where no file was
};

// The most outputs one replace takes.
constexpr std::size_t kMaxOutputs = 4;

struct Replace {
    Replace() = default;
    Replace(const Replace&) = delete;
    Replace& operator=(const Replace&) = delete;
    ~Replace(); // lets every descriptor go, and every temporary name this run still holds
    std::array<Target, kMaxOutputs> targets;
    std::array<std::size_t, kMaxOutputs> member{}; // a renamed target's place in the set's mark
    std::size_t count = 0;
    std::size_t failed = 0; // the first target that failed; count when none
    Wait wait;              // one bound for every wait of the replace
    TempMark mark;          // the set's: its renamed outputs
    ReplaceReport* report = nullptr;
    bool ok() const { return failed == count; }
    // A set of several renames moves by exchanges, undoable until the last.
    bool inSet() const { return mark.members.size() > 1; }
    // Records the first failure: the target that failed is the one named.
    bool check(std::size_t i, bool done)
    {
        failed = done || !ok() ? failed : i;
        return done;
    }
    const TempMark& markOf(std::size_t i, TempMark::Holds holds)
    {
        mark.index = member[i];
        mark.holds = holds;
        return mark;
    }
};

} // namespace tokka
