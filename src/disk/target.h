// One output of a replace as the disk sees it, shared by its parts: the
// temporary file (temp_file.cpp) and the commit (replace.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "disk/files.h"
#include "disk/marks.h"
#include "disk/paths.h"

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

} // namespace tokka
