// Names on the disk.
#include "disk/paths.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <sys/auxv.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tokka {

// Works out what a name means to the run: the descriptor it stands for, the place its symbolic
// links lead to, and the file it identifies. identityOf asks the disk about the name itself and,
// failing that, uses followLinks and directoryOf to describe a file still to be made; sameFileAs
// then compares two such results. Error texts come from errno, so lastError must be called before
// another call can change it.
uid_t runUser() { return static_cast<uid_t>(::getauxval(AT_EUID)); }
gid_t runGroup() { return static_cast<gid_t>(::getauxval(AT_EGID)); }

std::string errorText(int error) { return std::strerror(error); }
std::string lastError() { return errorText(errno); }

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path ending in a slash gives an empty string.
std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

constexpr int kMaxLinkHops = 40; // as the kernel allows in one path

// The kernel's rule for following a link: a sticky, world-writable directory
// is where another user can plant one, so there only links of the follower
// or of the directory's owner are followed.
bool mayFollow(const std::string& link, const struct stat& st)
{
    struct stat dir {};
    if (::stat(directoryOf(link).c_str(), &dir) != 0) {
        return false;
    }
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    // Both bits must be set for the owners to matter: a directory of mode 1777 is checked, one of
    // 0777 or 1755 is not.
    return (dir.st_mode & kShared) != kShared || st.st_uid == runUser() || st.st_uid == dir.st_uid;
}

} // namespace

bool followLinks(std::string& path, struct stat& st, bool& exists, std::string& why)
{
    // One look more than the hops allowed: after 40 links the name reached is still examined, and
    // a 41st link ends in ELOOP.
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        exists = ::lstat(path.c_str(), &st) == 0;
        if (!exists) {
            if (errno == ENOENT) {
                return true;
            }
            why = lastError();
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            return true;
        }
        if (!mayFollow(path, st)) {
            why = "a symbolic link in a shared sticky directory, owned by another user: not followed";
            return false;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            why = lastError();
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the link's own directory: /a/b pointing to c becomes /a/c.
        if (target.empty() || target[0] != '/') {
            target.insert(0, directoryOf(path) + '/');
        }
        path = std::move(target);
    }
    exists = false;
    why = errorText(ELOOP);
    return false;
}

int descriptorNamed(const std::string& name)
{
    const std::string_view n = name;
    if (n == "/dev/stdin") {
        return 0;
    }
    if (n == "/dev/stdout") {
        return 1;
    }
    if (n == "/dev/stderr") {
        return 2;
    }
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        if (n.size() > prefix.size() && n.substr(0, prefix.size()) == prefix) {
            const std::string_view digits = n.substr(prefix.size());
            int fd = 0;
            for (const char c : digits) {
                // Nine digits at most, so that fd cannot overflow an int.
                if (c < '0' || c > '9' || digits.size() > 9) {
                    return -1;
                }
                fd = fd * 10 + (c - '0');
            }
            return fd;
        }
    }
    return -1;
}

FileIdentity identityOf(const std::string& name)
{
    FileIdentity id;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        id = {true, st.st_dev, st.st_ino, "", S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)};
        return id;
    }
    std::string path = name;
    std::string why;
    bool exists = false;
    // st now describes the directory, which with the last part identifies a file not yet made: x
    // and ./x agree.
    if (!followLinks(path, st, exists, why) || ::stat(directoryOf(path).c_str(), &st) != 0) {
        return id;
    }
    id = {true, st.st_dev, st.st_ino, baseOf(path), false};
    return id;
}

bool sameFileAs(const FileIdentity& a, const FileIdentity& b, bool sameSpelling)
{
    // Comes before the spelling test, so that /dev/null given twice is no clash.
    if (a.null && b.null) {
        return false;
    }
    // Unknown identities match by spelling alone; their zero fields would otherwise all compare
    // equal.
    return sameSpelling || (a.known && b.known && a.device == b.device && a.inode == b.inode && a.base == b.base);
}

} // namespace tokka
