// The mark a temporary file of this tool's bears, so that a file a user
// named like one is never taken for a leftover: an extended attribute no
// other program writes, saying which run's set the file belongs to and
// what it holds. A set of several outputs names all its members, so that a
// run that finds one member of a set a kill cut can put the whole set back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tokka {

constexpr char kMarkAttribute[] = "user.tokka.temporary";

// One output of a marked set: its folder (by path, and by identity to
// tell that the path still leads there) and its name in it.
struct MarkedMember {
    std::string dirPath;
    dev_t device = 0;
    ino_t inode = 0;
    std::string base;
    std::string temp;     // its temporary name beside it
    bool existed = false; // the name held a file when the set began
};

struct TempMark {
    enum class Holds : std::uint8_t {
        New, // the run's new take, not yet or just moved into place
        Old, // the old file of a set's member, moved out of the way by an exchange
    };
    Holds holds = Holds::New;
    std::string set;       // the run's own, unlike any other run's
    std::size_t index = 0; // of this member in members
    std::vector<MarkedMember> members;
};

// A set name no other run takes: the process, the boot's clock and a counter.
std::string newSetName();

// False with errno when the file cannot bear the mark (ENOTSUP where the
// file system has no extended attributes).
bool setMark(int fd, const TempMark& mark);

// The file's mark. False when it has none (or none this version reads).
bool readMark(int fd, TempMark& mark);

// False with errno, but ENODATA: a mark already gone is no failure.
bool removeMark(int fd);

} // namespace tokka
