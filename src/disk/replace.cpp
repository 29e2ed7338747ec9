// Replacing a run's outputs on the disk, all or nothing.
//
// A regular file is never written in place. Each is first written whole to
// its temporary file (".NAME.tokka", made exclusively in its own directory:
// the output's lock as well), with the old file's owner, mode, ACL and
// extended attributes, and flushed. Fifos, devices and inherited
// descriptors are then written through. Only then are the temporary files
// moved over their names, each in one rename; in a set of several, each is
// exchanged with the old file, so that a move that fails puts back the ones
// already made, and the old files stay locked until their names are gone.
//
// Runs at once on the same outputs take the temporary names in one order
// and wait for each other, never longer than kWaitSeconds; no lock is taken
// on a directory, and nothing in a directory is read but the names used.
#include "disk/replace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "disk/paths.h"
#include "disk/temps.h"

namespace tokka {

namespace {

bool fail(std::string& why, int error)
{
    why = errorText(error);
    return false;
}

enum class WriteKind : std::uint8_t {
    Rename,     // a temporary file moved over the name
    Device,     // a fifo, socket or device, written through its name
    Descriptor, // a descriptor the run was given, written as it was opened
};

struct Directory {
    std::string path;
    int fd = -1;
    bool readable = false; // opened for reading, so that it can be flushed
    struct stat st {};
    bool renamedInto = false; // a name in it changed: flushed at the end
};

struct Target {
    const OutputFile* file = nullptr;
    WriteKind kind = WriteKind::Rename;
    std::string path; // the name after following symbolic links
    std::string base; // its last part
    std::string temp; // the name of its temporary file, beside it
    Directory* dir = nullptr;
    bool existed = false;
    struct stat oldStat {}; // what the name held (its owner, mode and links), when it existed
    int fd = -1;            // the temporary file being written, or a device
    int tempLock = -1;      // holds the temporary file's lock once fd is closed
    int descriptor = -1;
    int oldLock = -1;       // the old file, locked while the set commits
    bool hasTemp = false;   // the temporary name is this run's to remove
    bool exchanged = false; // the temporary name now holds the old file
    bool created = false;   // moved into place where no file was
};

struct Replace {
    Replace() = default;
    Replace(const Replace&) = delete;
    Replace& operator=(const Replace&) = delete;
    std::array<Target, kMaxOutputs> targets;
    std::array<Directory, kMaxOutputs> dirs;
    std::size_t count = 0;
    std::size_t dirCount = 0;
    std::size_t failed = 0; // the first target that failed; count when none
    Wait wait;              // one bound for every wait of the replace
    bool ok() const { return failed == count; }
    ~Replace();
    // Records the first failure: the target that failed is the one named.
    bool check(std::size_t i, bool done)
    {
        failed = done || !ok() ? failed : i;
        return done;
    }
};

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count, std::string& why)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(why, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes to a pipe, fifo or device without a wait the ending signals cannot
// cut short: a piece at a time, once poll says it fits.
bool writeThrough(int fd, const std::uint8_t* bytes, std::size_t count, Wait& wait, std::string& why)
{
    constexpr std::size_t kPiece = 4096; // what a pipe with room takes whole
    std::size_t done = 0;
    while (done < count) {
        pollfd ready{fd, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, 50);
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            wait.signal = takeEndingSignal();
            if (wait.signal != 0) {
                why = "ended by a signal";
                return false;
            }
            continue;
        }
        const ssize_t n = ::write(fd, bytes + done, std::min(kPiece, count - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return fail(why, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Directory* openDirectory(Replace& r, const std::string& path, std::string& why)
{
    for (std::size_t i = 0; i < r.dirCount; ++i) {
        if (r.dirs[i].path == path) {
            return &r.dirs[i];
        }
    }
    Directory& d = r.dirs[r.dirCount];
    d.path = path;
    d.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    d.readable = d.fd >= 0;
    if (d.fd < 0 && errno == EACCES) {
        d.fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); // may write, not list
    }
    if (d.fd < 0 || ::fstat(d.fd, &d.st) != 0) {
        fail(why, errno);
        if (d.fd >= 0) {
            ::close(d.fd);
        }
        d = Directory{};
        return nullptr;
    }
    ++r.dirCount;
    return &d;
}

// In a sticky directory only the owner of a file, the owner of the
// directory or root may rename over it.
bool renameRefused(const Target& t)
{
    if ((t.dir->st.st_mode & S_ISVTX) == 0) {
        return false;
    }
    const uid_t me = runUser();
    return me != 0 && t.oldStat.st_uid != me && t.dir->st.st_uid != me;
}

// An existing regular file: whether this user may replace it. One whose
// old bytes a set will hold under its temporary name is opened, which asks
// the same, to be locked at the commit.
bool mayReplace(Target& t, bool keepOpen, std::string& why)
{
    // A file nobody may write is refused even where root could: a careful
    // editor asks first, and this tool asks nothing.
    if ((t.oldStat.st_mode & 0222) == 0) {
        return fail(why, EACCES);
    }
    if (keepOpen) {
        t.oldLock = ::openat(t.dir->fd, t.base.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (t.oldLock < 0) {
            return fail(why, errno);
        }
    } else if (::faccessat(t.dir->fd, t.base.c_str(), W_OK, AT_EACCESS) != 0) {
        return fail(why, errno);
    }
    if (renameRefused(t)) {
        why = "in a sticky directory only its owner may replace it";
        return false;
    }
    return true;
}

// The output names a descriptor this process holds: written through it, so
// it must be open for writing.
bool takeDescriptor(Target& t, std::string& why)
{
    const int flags = ::fcntl(t.descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        return fail(why, EBADF);
    }
    t.kind = WriteKind::Descriptor;
    return true;
}

// The output names a path: a device or a fifo is written where it is, a
// regular file or a new one through a temporary file beside it.
bool takePath(Replace& r, Target& t, std::string& why)
{
    t.path = t.file->name;
    if (!followLinks(t.path, t.oldStat, t.existed, why)) {
        return false;
    }
    t.base = baseOf(t.path);
    if (t.base.empty() || t.base == "." || t.base == ".." || (t.existed && S_ISDIR(t.oldStat.st_mode))) {
        return fail(why, EISDIR);
    }
    if (t.existed && !S_ISREG(t.oldStat.st_mode)) {
        t.kind = WriteKind::Device; // renaming over it would replace it
        t.existed = false;
        return true;
    }
    t.dir = openDirectory(r, directoryOf(t.path), why);
    if (t.dir == nullptr) {
        return false;
    }
    t.temp = tempNameFor(t.base);
    return true;
}

// Decides how the output reaches its name, changing nothing yet.
bool prepare(Replace& r, Target& t, std::string& why)
{
    t.descriptor = descriptorNamed(t.file->name);
    return t.descriptor >= 0 ? takeDescriptor(t, why) : takePath(r, t, why);
}

// A set's moves are exchanges, to be put back if a later one fails, but for
// the last, which a plain rename makes or leaves undone by itself.
bool exchanged(const Replace& r, std::size_t i)
{
    for (std::size_t j = i + 1; j < r.count; ++j) {
        if (r.targets[j].kind == WriteKind::Rename) {
            return true;
        }
    }
    return false;
}

// Two outputs that end in one name: the dialogue refuses them, and so does
// this for any other caller, rather than let one bury the other.
bool namedOnce(const Replace& r, std::size_t i, std::string& why)
{
    const Target& t = r.targets[i];
    for (std::size_t j = 0; j < i; ++j) {
        const Target& u = r.targets[j];
        if (t.kind == WriteKind::Rename && u.kind == WriteKind::Rename && t.dir->st.st_dev == u.dir->st.st_dev &&
            t.dir->st.st_ino == u.dir->st.st_ino && t.base == u.base) {
            why = "an earlier output names the same file";
            return false;
        }
    }
    return true;
}

// Whether the name in the directory is the open file: a judge of leftovers
// may remove a name between its making and its locking, and another run's
// file may have taken it since.
bool stillNamed(int dirFd, const char* name, int fd)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Takes the output's temporary name: made exclusively, then locked. A name
// already taken is waited for while a live run holds it, and removed where
// it is plainly a killed run's leftover.
bool takeTempName(Target& t, Wait& wait, std::string& why)
{
    const int dirFd = t.dir->fd;
    const char* const name = t.temp.c_str();
    for (;;) {
        // A new file gets what open gives in its folder: the umask, or the default ACL.
        const int fd = ::openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                t.existed ? 0600 : 0666);
        if (fd >= 0) {
            // Locked and still under the name: another run judging it as a
            // leftover in between has removed it, and its file may be there now.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(dirFd, name, fd)) {
                t.fd = fd;
                t.hasTemp = true;
                t.tempLock = ::dup(fd);
                return t.tempLock >= 0 || fail(why, errno);
            }
            ::close(fd); // another run is judging it as a leftover this moment, or has removed it
        } else if (errno != EEXIST) {
            return fail(why, errno);
        } else {
            const Leftover found = removeLeftover(dirFd, name);
            if (found == Leftover::Removed) {
                continue;
            }
            if (found == Leftover::Foreign) {
                why = "'" + t.temp + "' is in the way, and is not a file this run may remove";
                return false;
            }
        }
        if (!pauseFor(wait, "'" + t.temp + "', which another run holds", why)) {
            if (wait.signal == 0) {
                why += "; if no run is writing '" + baseOf(t.file->name) + "', remove '" + t.temp + "'";
            }
            return false;
        }
    }
}

// The old file's extended attributes, its ACL among them, on the temporary
// file. False when one cannot be read or set: renaming would lose it.
bool copyAttributes(const Target& t, std::string& why)
{
    const ssize_t listSize = ::llistxattr(t.path.c_str(), nullptr, 0);
    if (listSize <= 0) {
        return listSize == 0 || errno == ENOTSUP || fail(why, errno);
    }
    std::string names(static_cast<std::size_t>(listSize), '\0');
    const ssize_t got = ::llistxattr(t.path.c_str(), names.data(), names.size());
    if (got < 0) {
        return fail(why, errno);
    }
    names.resize(static_cast<std::size_t>(got));
    std::string value;
    std::string made;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* const name = names.c_str() + at;
        const ssize_t size = ::lgetxattr(t.path.c_str(), name, nullptr, 0);
        value.assign(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        if (size < 0 || ::lgetxattr(t.path.c_str(), name, value.data(), value.size()) != size) {
            return fail(why, errno);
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

// Owner, group and mode of the file it replaces, as far as they can be kept.
bool keepOwnerAndMode(const Target& t, std::string& why)
{
    mode_t mode = t.oldStat.st_mode & 07777;
    // A new file is the run's user's, and its group's unless the directory gives its own.
    const gid_t madeGroup = (t.dir->st.st_mode & S_ISGID) != 0 ? t.dir->st.st_gid : runGroup();
    const bool sameOwner = t.oldStat.st_uid == runUser() && t.oldStat.st_gid == madeGroup;
    if (!sameOwner && ::fchown(t.fd, t.oldStat.st_uid, t.oldStat.st_gid) != 0) {
        // Someone else's set-ID bits must not pass to a file now owned by us.
        mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
    }
    return ::fchmod(t.fd, mode) == 0 || fail(why, errno);
}

// The new file whole in its temporary file, on disk before any name points
// at it, so that a power cut leaves the old file or the whole new one.
bool writeTemp(Target& t, std::string& why)
{
    const OutputFile& f = *t.file;
    if (!writeAll(t.fd, f.bytes, f.count, why) ||
        (t.existed && (!keepOwnerAndMode(t, why) || !copyAttributes(t, why)))) {
        return false;
    }
    if (::fdatasync(t.fd) != 0) {
        return fail(why, errno);
    }
    // Closed and checked, as a file system may report a failed write only
    // here; the lock stays with the other descriptor.
    const int closed = ::close(t.fd);
    t.fd = -1;
    return closed == 0 || errno == EINTR || fail(why, errno);
}

bool writeDevice(Target& t, Wait& wait, std::string& why)
{
    // A fifo without a reader waits for one, as any writer would, but a
    // signal still ends the wait.
    Wait forReader;
    forReader.bounded = false;
    forReader.tell = wait.tell;
    bool ok = true;
    for (;;) {
        t.fd = ::open(t.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (t.fd >= 0) {
            break;
        }
        if (errno != ENXIO) {
            return fail(why, errno);
        }
        if (!pauseFor(forReader, "a reader of '" + t.file->name + "'", why)) {
            ok = false;
            break;
        }
    }
    struct stat st {};
    if (ok && (::fstat(t.fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        why = "it is no longer a fifo or device";
        ok = false;
    }
    ok = ok && writeThrough(t.fd, t.file->bytes, t.file->count, forReader, why);
    wait.signal = forReader.signal;
    return ok;
}

bool writeDescriptor(Target& t, Wait& wait, std::string& why)
{
    struct stat st {};
    if (::fstat(t.descriptor, &st) == 0 && S_ISREG(st.st_mode)) {
        return writeAll(t.descriptor, t.file->bytes, t.file->count, why); // at its offset, or appended
    }
    return writeThrough(t.descriptor, t.file->bytes, t.file->count, wait, why);
}

// The old file locked, so that while the set commits no other run takes
// the temporary name that holds it for a killed run's leftover. The file
// opened when the run began may have been replaced by another run's since,
// before this one took the temporary name: the one now under the name is locked.
bool lockOldFile(Target& t, Wait& wait, std::string& why)
{
    for (;;) {
        if (::flock(t.oldLock, LOCK_SH | LOCK_NB) == 0) {
            if (stillNamed(t.dir->fd, t.base.c_str(), t.oldLock)) {
                break;
            }
            ::close(t.oldLock);
            t.oldLock = ::openat(t.dir->fd, t.base.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            if (t.oldLock < 0) {
                // Gone: the move makes the name anew, with nothing to hold.
                return errno == ENOENT || fail(why, errno);
            }
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return fail(why, errno);
        }
        if (!pauseFor(wait, "'" + t.file->name + "', which another process holds locked", why)) {
            return false;
        }
    }
    return true;
}

// Moves the temporary file over the name. In a set, an existing file is
// exchanged with it, so that it can be put back until every move is made.
bool moveIntoPlace(Target& t, bool undoable, std::string& why)
{
    const int dirFd = t.dir->fd;
    t.dir->renamedInto = true;
    if (undoable) {
        // Where the name is new, or became new meanwhile, there is nothing to exchange.
        if (::renameat2(dirFd, t.temp.c_str(), dirFd, t.base.c_str(), RENAME_EXCHANGE) == 0) {
            t.exchanged = true;
            return true;
        }
        if (errno == ENOENT && ::renameat2(dirFd, t.temp.c_str(), dirFd, t.base.c_str(), RENAME_NOREPLACE) == 0) {
            t.hasTemp = false;
            t.created = true;
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return fail(why, errno);
        }
        // A file system without exchange: an ordinary replace, which cannot be undone.
    }
    if (::renameat(dirFd, t.temp.c_str(), dirFd, t.base.c_str()) != 0) {
        return fail(why, errno);
    }
    t.hasTemp = false;
    return true;
}

void putBack(Target& t)
{
    const int dirFd = t.dir != nullptr ? t.dir->fd : -1;
    if (t.exchanged) {
        if (::renameat2(dirFd, t.temp.c_str(), dirFd, t.base.c_str(), RENAME_EXCHANGE) != 0) {
            t.hasTemp = false; // the old bytes stay under the temporary name, not lost
        }
        t.exchanged = false;
    } else if (t.created) {
        ::unlinkat(dirFd, t.base.c_str(), 0);
        t.created = false;
    }
}

// Every name holds its old bytes or its whole new file once this returns.
void commit(Replace& r, std::string& why)
{
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        Target& t = r.targets[i];
        if (t.oldLock >= 0) {
            r.check(i, lockOldFile(t, r.wait, why));
        }
    }
    // The last moment a signal can end the run with nothing changed.
    r.wait.signal = r.ok() ? takeEndingSignal() : 0;
    if (r.wait.signal != 0) {
        why = "ended by a signal";
        r.failed = 0;
        return;
    }
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        if (r.targets[i].kind == WriteKind::Rename) {
            r.check(i, moveIntoPlace(r.targets[i], exchanged(r, i), why));
        }
    }
    for (std::size_t i = r.count; !r.ok() && i-- > 0;) {
        putBack(r.targets[i]);
    }
}

// Removes what is left of the temporary names, which after an exchange hold
// the old files, and lets every descriptor go; the locks go with them.
void release(Replace& r)
{
    for (std::size_t i = 0; i < r.count; ++i) {
        Target& t = r.targets[i];
        if (t.hasTemp) {
            ::unlinkat(t.dir->fd, t.temp.c_str(), 0);
            t.hasTemp = false;
        }
        for (int* fd : {&t.fd, &t.tempLock, &t.oldLock}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }
}

void closeDirectories(Replace& r, bool flush)
{
    for (std::size_t i = 0; i < r.dirCount; ++i) {
        Directory& d = r.dirs[i];
        if (flush && d.renamedInto && d.readable) {
            ::fsync(d.fd); // the new names themselves survive a power cut
        }
        ::close(d.fd);
    }
    r.dirCount = 0;
}

// Whatever ends the replace, an exception among them, leaves no temporary file.
Replace::~Replace()
{
    release(*this);
    closeDirectories(*this, false);
}

// The order the temporary names are taken in, alike in every run, so that
// two runs on the same set never wait for each other both.
std::array<std::size_t, kMaxOutputs> takingOrder(const Replace& r)
{
    std::array<std::size_t, kMaxOutputs> order{};
    for (std::size_t i = 0; i < r.count; ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(r.count), [&r](std::size_t a, std::size_t b) {
        const Target& x = r.targets[a];
        const Target& y = r.targets[b];
        if (x.dir == nullptr || y.dir == nullptr) {
            return x.dir == nullptr && y.dir != nullptr;
        }
        if (x.dir->st.st_dev != y.dir->st.st_dev) {
            return x.dir->st.st_dev < y.dir->st.st_dev;
        }
        return x.dir->st.st_ino != y.dir->st.st_ino ? x.dir->st.st_ino < y.dir->st.st_ino : x.temp < y.temp;
    });
    return order;
}

// Everything before the commit: the temporary files taken and written,
// then the fifos, devices and descriptors written through.
void writeEverything(Replace& r, std::string& why)
{
    const std::array<std::size_t, kMaxOutputs> order = takingOrder(r);
    for (std::size_t k = 0; k < r.count && r.ok(); ++k) {
        const std::size_t i = order[k];
        if (r.targets[i].kind == WriteKind::Rename) {
            r.check(i, takeTempName(r.targets[i], r.wait, why));
        }
    }
    // Opened only now: with the temporary names taken, no other run can
    // replace these files before this one's commit.
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        Target& t = r.targets[i];
        if (t.kind == WriteKind::Rename && t.existed && exchanged(r, i)) {
            r.check(i, mayReplace(t, true, why));
        }
    }
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        if (r.targets[i].kind == WriteKind::Rename) {
            r.check(i, writeTemp(r.targets[i], why));
        }
    }
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        Target& t = r.targets[i];
        if (t.kind == WriteKind::Device) {
            r.check(i, writeDevice(t, r.wait, why));
        } else if (t.kind == WriteKind::Descriptor) {
            r.check(i, writeDescriptor(t, r.wait, why));
        }
    }
}

std::string otherNames(const Target& t)
{
    const nlink_t others = t.oldStat.st_nlink - 1;
    return "'" + t.file->name + "' had " + std::to_string(others) +
           (others == 1 ? " other name (a hard link), which keeps" : " other names (hard links), which keep") +
           " the old take";
}

} // namespace

bool replaceOnDisk(const std::vector<OutputFile>& files, ReplaceReport& report, std::string& failedName,
                   std::string& why)
{
    if (files.size() > kMaxOutputs) {
        why = "too many output files";
        return false;
    }
    Replace r;
    r.count = r.failed = files.size();
    r.wait.tell = report.waiting;
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        r.targets[i].file = &files[i];
        r.check(i, prepare(r, r.targets[i], why) && namedOnce(r, i, why));
    }
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        Target& t = r.targets[i];
        if (t.kind == WriteKind::Rename && t.existed && !exchanged(r, i)) {
            r.check(i, mayReplace(t, false, why));
        }
    }
    if (r.ok()) {
        // Held from the first temporary file on, and taken where the run can clean up.
        SignalsHeld endingSignalsHeld;
        writeEverything(r, why);
        if (r.ok()) {
            commit(r, why);
        }
        release(r);
        closeDirectories(r, r.ok());
        if (r.wait.signal != 0) {
            endingSignalsHeld.endAs(r.wait.signal);
        }
    }
    closeDirectories(r, false);
    if (!r.ok()) {
        failedName = files[r.failed].name;
        return false;
    }
    for (std::size_t i = 0; i < r.count; ++i) {
        const Target& t = r.targets[i];
        if (t.kind == WriteKind::Rename && t.existed && t.oldStat.st_nlink > 1) {
            report.notes.push_back(otherNames(t));
        }
    }
    return true;
}

} // namespace tokka
