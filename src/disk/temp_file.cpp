// An output's temporary file.
#include "disk/temp_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "disk/leftovers.h"
#include "disk/write_through.h"

namespace tokka {

namespace {

// The group a new file gets in the folder: the folder's own where it is
// set-group-ID, the run's otherwise.
gid_t madeGroup(const Target& t)
{
    struct stat dir {};
    return ::fstat(t.where.dirFd, &dir) == 0 && (dir.st_mode & S_ISGID) != 0 ? dir.st_gid : runGroup();
}

std::string oldPath(const Target& t) { return t.where.dirPath + "/" + t.where.base; }

// The old file's extended attributes, its ACL among them, on the temporary
// file, but for a mark of this tool's. False when one cannot be read or
// set: renaming would lose it.
bool copyAttributes(const Target& t, std::string& why)
{
    const std::string path = oldPath(t);
    const ssize_t listSize = ::llistxattr(path.c_str(), nullptr, 0);
    if (listSize <= 0) {
        return listSize == 0 || errno == ENOTSUP || failWith(why, errno);
    }
    std::string names(static_cast<std::size_t>(listSize), '\0');
    const ssize_t got = ::llistxattr(path.c_str(), names.data(), names.size());
    if (got < 0) {
        return failWith(why, errno);
    }
    names.resize(static_cast<std::size_t>(got));
    std::string value;
    std::string made;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* const name = names.c_str() + at;
        if (std::strcmp(name, kMarkAttribute) == 0) {
            continue; // a killed run's, left on the file it made
        }
        const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
        value.assign(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        if (size < 0 || ::lgetxattr(path.c_str(), name, value.data(), value.size()) != size) {
            return failWith(why, errno);
        }
        if (::fsetxattr(t.fd, name, value.data(), value.size(), 0) != 0) {
            // One the new file already has alike, as a security label may be.
            const int error = errno;
            made.assign(value.size(), '\0');
            if (::fgetxattr(t.fd, name, made.data(), made.size()) != size || made != value) {
                why = std::string("its attribute ") + name + " cannot be kept: " + errorText(error);
                return false;
            }
        }
    }
    return true;
}

// Owner, group and mode of the file it replaces: the pair, or the group
// alone where the owner is the run's already.
bool keepOwnerAndMode(const Target& t, std::string& why)
{
    const struct stat& old = t.where.st;
    const bool ownerKept = old.st_uid == runUser();
    if (!ownerKept || old.st_gid != madeGroup(t)) {
        if (::fchown(t.fd, old.st_uid, old.st_gid) != 0 &&
            (!ownerKept || ::fchown(t.fd, static_cast<uid_t>(-1), old.st_gid) != 0)) {
            why = "its owner and group cannot be kept: " + lastError();
            return false;
        }
    }
    return ::fchmod(t.fd, old.st_mode & 07777) == 0 || failWith(why, errno);
}

// The new file whole, with what the old one had and the mark, on disk
// before any name points at it, so that a power cut leaves the old file
// or the whole new one.
bool fillTemp(Target& t, const TempMark& mark, std::string& why)
{
    const OutputFile& f = *t.file;
    if (!writeAll(t.fd, f.bytes, f.count, why) ||
        (t.where.exists && (!keepOwnerAndMode(t, why) || !copyAttributes(t, why)))) {
        return false;
    }
    t.marked = setMark(t.fd, mark);
    if (!t.marked && errno != ENOTSUP) {
        return failWith(why, errno); // a file system without attributes is the only one left unmarked
    }
    return ::fdatasync(t.fd) == 0 || failWith(why, errno);
}

// The file held by its lock alone, closed and checked, as a file system may
// report a failed write only here.
bool holdTemp(Target& t, std::string& why)
{
    t.tempLock = ::dup(t.fd);
    if (t.tempLock < 0) {
        return failWith(why, errno);
    }
    const int closed = ::close(t.fd);
    t.fd = -1;
    return closed == 0 || errno == EINTR || failWith(why, errno);
}

// Links the anonymous file to the temporary name: 0, or the error.
int linkTemp(const Target& t)
{
    const char* const temp = t.temp.c_str();
    if (::linkat(t.fd, "", t.where.dirFd, temp, AT_EMPTY_PATH) == 0) {
        return 0;
    }
    if (errno != ENOENT && errno != EPERM) {
        return errno;
    }
    // Without the right to link by descriptor, as any user may through /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(t.fd);
    return ::linkat(AT_FDCWD, self.c_str(), t.where.dirFd, temp, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// The temporary name made exclusively, locked and still under its name (a
// judge of leftovers may have removed it between), then written. 0 when
// taken, EEXIST when another file holds it, or the error with why.
int createNamedTemp(Target& t, const TempMark& mark, std::string& why)
{
    const int dirFd = t.where.dirFd;
    const char* const name = t.temp.c_str();
    // A new file gets what open gives in its folder: the umask, or the default ACL.
    const int fd = ::openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            t.where.exists ? 0600 : 0666);
    if (fd < 0) {
        why = lastError();
        return errno;
    }
    struct stat open {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &open) != 0 ||
        ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || open.st_ino != named.st_ino ||
        open.st_dev != named.st_dev) {
        ::close(fd);
        return EEXIST; // another run judges it as a leftover this moment, or has removed it
    }
    t.fd = fd;
    t.hasTemp = true;
    // Marked at once, so that a kill while it is written leaves a file of this tool's.
    if (!setMark(fd, mark) && errno != ENOTSUP) {
        why = lastError();
        return EIO;
    }
    return fillTemp(t, mark, why) && holdTemp(t, why) ? 0 : EIO;
}

} // namespace

bool mayKeepOwner(const Target& t, std::string& why)
{
    const struct stat& old = t.where.st;
    if (runUser() == 0) {
        return true;
    }
    if (old.st_uid != runUser()) {
        why = "it is another user's (uid " + std::to_string(old.st_uid) +
              "), and a file you write in its place would be yours";
        return false;
    }
    if (old.st_gid != madeGroup(t) && !runUserIsIn(old.st_gid)) {
        why = "its group (gid " + std::to_string(old.st_gid) + ") cannot be kept: you are not in it";
        return false;
    }
    return true;
}

bool writeAnonymousTemp(Target& t, const TempMark& mark, std::string& why)
{
    t.fd = ::openat(t.where.dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, t.where.exists ? 0600 : 0666);
    if (t.fd < 0) {
        // A file system that makes no file without a name: it takes the name first.
        t.anonymous = false;
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || failWith(why, errno);
    }
    t.anonymous = true;
    return ::flock(t.fd, LOCK_EX) == 0 ? fillTemp(t, mark, why) : failWith(why, errno);
}

bool takeTempName(Target& t, const TempMark& mark, Wait& wait, std::vector<std::string>& notes, std::string& why)
{
    for (;;) {
        const int error = t.anonymous ? linkTemp(t) : createNamedTemp(t, mark, why);
        if (error == 0) {
            t.hasTemp = true;
            return !t.anonymous || holdTemp(t, why);
        }
        if (error != EEXIST) {
            return t.anonymous ? failWith(why, error) : false;
        }
        std::string detail;
        switch (settleLeftover(t.where.dirFd, t.temp, notes, detail)) {
        case Leftover::Gone:
        case Leftover::Removed:
        case Leftover::Recovered:
            continue;
        case Leftover::Foreign:
            why = "'" + t.temp + "' is in the way, and is not a file this run may remove (" + detail +
                  "): move it away, or name the output otherwise";
            return false;
        case Leftover::Held:
        case Leftover::Unknown:
            break;
        }
        if (!pauseFor(wait, "'" + t.temp + "', which another run holds", why)) {
            if (wait.signal == 0) {
                why += "; if no run is writing '" + t.file->name + "', remove '" + t.temp + "'";
            }
            return false;
        }
    }
}

} // namespace tokka
