// Names on the disk: their parts, the symbolic links on their way, and
// which file a name means.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace tokka {

// The run's effective user and group, as the kernel handed them over at
// start (the tool never changes them): no system call each time.
uid_t runUser();
gid_t runGroup();
// Whether the run's user is in group, as its effective or a supplementary group.
bool runUserIsIn(gid_t group);

std::string errorText(int error);
std::string lastError(); // errorText(errno)

// Says why from error, and returns false, so that a check can end with it.
bool failWith(std::string& why, int error);

// A name resolved as opening it would resolve it, part by part: every
// symbolic link on the way, in a folder as in the last part, is followed
// only where the kernel's protected-symlinks rule allows it whatever the
// system's setting (in a sticky, world-writable folder, only a link of this
// user or of the folder's owner). The folder stays open, so that what is
// done in it is done where the links were checked.
struct ResolvedName {
    ResolvedName() = default;
    ResolvedName(const ResolvedName&) = delete;
    ResolvedName& operator=(const ResolvedName&) = delete;
    ResolvedName(ResolvedName&& other) noexcept;
    ResolvedName& operator=(ResolvedName&& other) noexcept;
    ~ResolvedName();
    int dirFd = -1;      // the folder, opened O_PATH
    std::string dirPath; // the folder as a path without links, absolute where the working folder is known
    std::string base;    // the last part: no link; a file that exists, or one to be made
    bool exists = false;
    struct stat st {}; // of base, when it exists
};

// False with why on a loop, a refused link, a folder part that is no
// folder, or an error; a name whose last part is a folder ("", ".", "..",
// or one ending in '/') is EISDIR.
bool resolveName(const std::string& name, ResolvedName& resolved, std::string& why);

// Flushes the names of the folder to the disk. A folder the user may write
// but not read cannot be opened to be flushed, and is no failure.
bool flushFolder(int dirFd);

// The descriptor an output name stands for: the same open file as
// standard output, standard error or input (by identity, whatever the
// spelling: /dev/stdout, /dev//stdout, a file the shell redirected to), or
// one spelled /dev/fd/N or /proc/self/fd/N. -1 for any other name.
int descriptorNamed(const std::string& name);

// The descriptor an input name spells (/dev/stdin, /dev/fd/N, ...), read
// as it is rather than opened again; -1 for any other name.
int inputDescriptorNamed(const std::string& name);

// What a name means on the disk: an existing file by its identity, a file
// still to be made by its directory and last part. Two names that mean the
// same are one file, whatever their spelling.
struct FileIdentity {
    bool known = false; // the name or its directory could be looked up
    dev_t device = 0;
    ino_t inode = 0;
    std::string base;  // empty for an existing file
    bool null = false; // the null device, which any number of outputs may name
};

FileIdentity identityOf(const std::string& name);

// Whether two names, known by their identities, are one file: the same
// spelling is, but for the null device.
bool sameFileAs(const FileIdentity& a, const FileIdentity& b, bool sameSpelling);

} // namespace tokka
