// Names on the disk: their parts, the symbolic links in their last part, and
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

std::string errorText(int error);
std::string lastError(); // errorText(errno)

std::string directoryOf(const std::string& path); // "." for a bare name
std::string baseOf(const std::string& path);

// Follows symbolic links in the last part of path, as opening it would, but
// only where the kernel's protected-symlinks rule allows it whatever the
// system's setting: in a sticky, world-writable directory, a link owned
// neither by this user nor by the directory's owner is refused (EACCES).
// The result names a file that exists and is no link, its lstat in st and
// exists set, or one to be created (the target of a dangling link among
// them). False with why on a loop, a refused link or an error.
bool followLinks(std::string& path, struct stat& st, bool& exists, std::string& why);

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/stdin,
// /dev/fd/N, /proc/self/fd/N. -1 for any other name.
int descriptorNamed(const std::string& name);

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
