// Names on the disk: their parts, the symbolic links in their last part, and
// which file a name means.
#pragma once

#include <string>
#include <sys/types.h>

namespace tokka {

std::string errorText(int error);
std::string lastError(); // errorText(errno)

std::string directoryOf(const std::string& path); // "." for a bare name
std::string baseOf(const std::string& path);

// Follows symbolic links in the last part of path, as opening it would: the
// result names a file that exists and is no link, or one to be created (the
// target of a dangling link among them). False with why on a loop or an error.
bool followLinks(std::string& path, std::string& why);

// What a name means on the disk: an existing file by its identity, a file
// still to be made by its directory and last part. Two names that mean the
// same are one file, whatever their spelling.
struct FileIdentity {
    bool known = false; // the name or its directory could be looked up
    dev_t device = 0;
    ino_t inode = 0;
    std::string base; // empty for an existing file
};

FileIdentity identityOf(const std::string& name);

bool sameFileOnDisk(const std::string& a, const std::string& b);

} // namespace tokka
