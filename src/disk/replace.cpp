// Replacing a run's outputs on the disk, all or nothing.
//
// Every regular file is first written whole to a temporary file in its own
// directory, with the old file's owner, mode, ACL and extended attributes,
// and flushed. Fifos, pipes and devices are then written through their names,
// as opening them would. Only then, with every directory involved locked in a
// fixed order, so that concurrent runs commit one after the other, are the
// temporary files moved into place; a move that fails puts back the ones
// already moved. Files that must keep their identity (more than one hard
// link, attributes that cannot be copied, a directory that takes no new file
// or no rename over them) are overwritten in place last, locked, with their
// old bytes kept to be put back if anything fails. A file two outputs name
// is written once, with the later bytes.
#include "disk/replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/resource.h>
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

bool writeAllAt(int fd, const std::uint8_t* bytes, std::size_t count, bool positioned, std::string& why)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = positioned ? ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(done))
                                     : ::write(fd, bytes + done, count - done);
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

bool readAllAt(int fd, std::uint8_t* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, bytes + done, count - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

enum class WriteKind : std::uint8_t {
    Rename,  // a temporary file moved over the name
    InPlace, // a regular file overwritten in place: it keeps its inode, links and attributes
    Device,  // a fifo, pipe, socket or device, opened through the name as given
    Skipped, // a later output names the same file: only its bytes go there
};

struct Target {
    const OutputFile* file = nullptr;
    std::string path;         // the name after following symbolic links
    std::string base;         // its last part
    int dirFd = -1;           // its directory
    bool dirReadable = false; // opened for reading: it can be flushed, locked and listed
    struct stat dir {};       // the directory
    WriteKind kind = WriteKind::Rename;
    bool existed = false;
    struct stat old {}; // what the name held, when it existed
    int fd = -1;        // the temporary file being written, or in place the file itself
    int tempLock = -1;  // holds the temporary file's lock once fd is closed
    char temp[kTempNameSize] = {};
    bool hasTemp = false;
    bool exchanged = false; // the temporary name now holds the old file
    bool created = false;   // moved into place where no file was
    // In place: the old bytes the new ones overwrite, and the old length.
    std::unique_ptr<std::uint8_t[]> kept;
    std::size_t keptSize = 0;
    off_t oldSize = 0;
    bool canPutBack = false;
    bool overwritten = false; // the new bytes went in, or some of them
};

bool openDirectory(Target& t, std::string& why)
{
    const std::string dir = directoryOf(t.path);
    t.dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    t.dirReadable = t.dirFd >= 0;
    if (t.dirFd < 0 && errno == EACCES) {
        t.dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); // may write, not list
    }
    if (t.dirFd < 0 || ::fstat(t.dirFd, &t.dir) != 0) {
        return fail(why, errno);
    }
    return true;
}

// In a sticky directory only the owner of a file, the owner of the
// directory or root may rename over it.
bool renameRefused(const Target& t)
{
    const uid_t me = ::geteuid();
    return (t.dir.st_mode & S_ISVTX) != 0 && me != 0 && t.old.st_uid != me && t.dir.st_uid != me;
}

// Owner, group and mode of the file it replaces, as far as they can be kept.
bool keepOwnerAndMode(const Target& t, std::string& why)
{
    mode_t mode = 0;
    if (t.existed) {
        mode = t.old.st_mode & 07777;
        if (::fchown(t.fd, t.old.st_uid, t.old.st_gid) != 0) {
            // Someone else's set-ID bits must not pass to a file now owned by us.
            mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(t.fd, mode) != 0) {
        return fail(why, errno);
    }
    return true;
}

// The old file's extended attributes, its ACL among them, on the temporary
// file. False when one cannot be read or set: the file is then written in place.
bool copyAttributes(const Target& t)
{
    const ssize_t listSize = ::llistxattr(t.path.c_str(), nullptr, 0);
    if (listSize <= 0) {
        return listSize == 0 || errno == ENOTSUP;
    }
    std::string names(static_cast<std::size_t>(listSize), '\0');
    const ssize_t got = ::llistxattr(t.path.c_str(), names.data(), names.size());
    if (got < 0) {
        return false;
    }
    names.resize(static_cast<std::size_t>(got));
    std::string value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* const name = names.c_str() + at;
        const ssize_t size = ::lgetxattr(t.path.c_str(), name, nullptr, 0);
        value.assign(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        if (size < 0 || ::lgetxattr(t.path.c_str(), name, value.data(), value.size()) != size ||
            ::fsetxattr(t.fd, name, value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

void dropTemp(Target& t)
{
    ::close(t.fd);
    ::close(t.tempLock);
    t.fd = t.tempLock = -1;
    removeTemp(t.dirFd, t.temp);
    t.hasTemp = false;
}

// The new file whole in a temporary file, on disk before any name points at
// it, so that a power cut leaves the old file or the whole new one.
bool writeTemp(Target& t, std::string& why)
{
    const OutputFile& f = *t.file;
    if (!writeAllAt(t.fd, f.bytes, f.count, false, why) || !keepOwnerAndMode(t, why)) {
        return false;
    }
    if (t.existed && !copyAttributes(t)) {
        dropTemp(t);
        t.kind = WriteKind::InPlace;
        return true;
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

// What the name holds now, and whether it may be replaced.
bool lookAtOld(Target& t, std::string& why)
{
    if (::fstatat(t.dirFd, t.base.c_str(), &t.old, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT || fail(why, errno);
    }
    if (S_ISDIR(t.old.st_mode)) {
        return fail(why, EISDIR);
    }
    if (!S_ISREG(t.old.st_mode)) {
        t.kind = WriteKind::Device; // renaming over it would replace it
        return true;
    }
    // A file nobody may write is refused even where root could: a careful
    // editor asks first, and this tool asks nothing.
    if ((t.old.st_mode & 0222) == 0) {
        return fail(why, EACCES);
    }
    if (::faccessat(t.dirFd, t.base.c_str(), W_OK, AT_EACCESS) != 0) {
        return fail(why, errno);
    }
    t.existed = true;
    if (t.old.st_nlink > 1 || renameRefused(t)) {
        t.kind = WriteKind::InPlace; // every name of it shows the new take
    }
    return true;
}

// Decides how the output reaches its name and does all of it that changes
// nothing the user can see: every byte of a temporary file is written here.
bool prepare(Target& t, std::string& why)
{
    // A name that leads to a pipe, socket, fifo or device (/dev/stdout
    // among them) is written through the name itself.
    struct stat st {};
    if (::stat(t.file->name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        t.kind = WriteKind::Device;
        return true;
    }
    t.path = t.file->name;
    if (!followLinks(t.path, why)) {
        return false;
    }
    t.base = baseOf(t.path);
    if (t.base.empty() || t.base == "." || t.base == "..") {
        return fail(why, EISDIR);
    }
    if (!openDirectory(t, why) || !lookAtOld(t, why)) {
        return false;
    }
    if (t.kind != WriteKind::Rename) {
        return true;
    }
    t.fd = createTemp(t.dirFd, t.temp);
    t.tempLock = t.fd >= 0 ? ::dup(t.fd) : -1;
    if (t.fd < 0) {
        if (t.existed && (errno == EACCES || errno == EPERM)) {
            t.kind = WriteKind::InPlace; // a file we may write, in a directory we may not
            return true;
        }
        return fail(why, errno);
    }
    t.hasTemp = true;
    return writeTemp(t, why);
}

bool writeDevice(Target& t, std::string& why)
{
    // A fifo without a reader waits for one here, as any writer would.
    t.fd = ::open(t.file->name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (t.fd < 0) {
        return fail(why, errno);
    }
    const bool ok = writeAllAt(t.fd, t.file->bytes, t.file->count, false, why);
    const int closed = ::close(t.fd);
    t.fd = -1;
    return ok && (closed == 0 || errno == EINTR || fail(why, errno));
}

bool openInPlace(Target& t, std::string& why)
{
    t.fd = ::openat(t.dirFd, t.base.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    t.canPutBack = t.fd >= 0;
    if (t.fd < 0 && errno == EACCES) {
        t.fd = ::openat(t.dirFd, t.base.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW); // write-only to us
    }
    // Its identity now orders the locks.
    return (t.fd >= 0 && ::fstat(t.fd, &t.old) == 0) || fail(why, errno);
}

// With the file locked, keeps the bytes the new ones will overwrite.
// Whatever would stop the write is found here, before its first byte: the
// file-size limit and, where the file system can tell, the space.
bool readyInPlace(Target& t, std::string& why)
{
    struct stat st {};
    if (::fstat(t.fd, &st) != 0) {
        return fail(why, errno);
    }
    const std::size_t count = t.file->count;
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && count > limit.rlim_cur) {
        return fail(why, EFBIG);
    }
    if (::fallocate(t.fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(count)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        return fail(why, errno);
    }
    t.oldSize = st.st_size;
    // All of it, the tail past the new length too: the new length cuts it off.
    t.keptSize = static_cast<std::size_t>(st.st_size);
    if (t.canPutBack) {
        // Without its old bytes a file readable to us is not touched: a
        // failure later could not be undone.
        t.kept.reset(new (std::nothrow) std::uint8_t[t.keptSize]);
        if (t.kept == nullptr) {
            return fail(why, ENOMEM); // the usual way back, the temporary files removed
        }
        errno = 0;
        return readAllAt(t.fd, t.kept.get(), t.keptSize) || fail(why, errno != 0 ? errno : EIO);
    }
    return true;
}

bool writeInPlace(Target& t, std::string& why)
{
    const OutputFile& f = *t.file;
    t.overwritten = true;
    if (!writeAllAt(t.fd, f.bytes, f.count, true, why)) {
        return false;
    }
    if (::ftruncate(t.fd, static_cast<off_t>(f.count)) != 0 || ::fdatasync(t.fd) != 0) {
        return fail(why, errno);
    }
    return true;
}

// The old bytes and length back where the new ones went.
void putBackInPlace(Target& t)
{
    if (t.overwritten && t.canPutBack) {
        std::string ignored;
        writeAllAt(t.fd, t.kept.get(), t.keptSize, true, ignored);
        ::ftruncate(t.fd, t.oldSize);
        ::fdatasync(t.fd);
    }
    t.overwritten = false;
}

// Moves the temporary file over the name. An existing file is exchanged
// with it, so that it can be put back until every move has succeeded.
bool moveIntoPlace(Target& t, std::string& why)
{
    struct stat now {};
    t.existed = ::fstatat(t.dirFd, t.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0; // as it is, under the lock
    if (t.existed) {
        if (::renameat2(t.dirFd, t.temp, t.dirFd, t.base.c_str(), RENAME_EXCHANGE) == 0) {
            t.exchanged = true;
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return fail(why, errno);
        }
        // A file system without exchange: an ordinary replace, which cannot be undone.
    }
    if (::renameat(t.dirFd, t.temp, t.dirFd, t.base.c_str()) != 0) {
        return fail(why, errno);
    }
    t.hasTemp = false;
    t.created = !t.existed;
    return true;
}

void putBackMove(Target& t)
{
    if (t.exchanged) {
        if (::renameat2(t.dirFd, t.temp, t.dirFd, t.base.c_str(), RENAME_EXCHANGE) != 0) {
            t.hasTemp = false; // the old bytes stay under the temporary name, not lost
        }
        t.exchanged = false;
    } else if (t.created) {
        ::unlinkat(t.dirFd, t.base.c_str(), 0);
        t.created = false;
    }
}

// The targets of one replace, and the first that failed (count when none).
struct Replace {
    Target targets[kMaxTemps];
    std::size_t count = 0;
    std::size_t failed = 0;
    bool ok() const { return failed == count; }
    bool step(std::size_t i, bool done)
    {
        failed = done ? failed : i;
        return done;
    }
};

// Whether two outputs end in the same file: one name, or two names of one file.
bool sameFile(const Target& a, const Target& b)
{
    if (a.kind == WriteKind::Device || b.kind == WriteKind::Device) {
        return false;
    }
    const bool sameName = a.dir.st_dev == b.dir.st_dev && a.dir.st_ino == b.dir.st_ino && a.base == b.base;
    return sameName || (a.existed && b.existed && a.old.st_dev == b.old.st_dev && a.old.st_ino == b.old.st_ino);
}

// An output whose file a later output names again is not written: the file
// ends with the later bytes, as writing both in order would leave it, even
// where one is moved into place and the other written in place.
void skipRewrittenFiles(Replace& r)
{
    for (std::size_t i = 0; i < r.count; ++i) {
        for (std::size_t j = i + 1; j < r.count; ++j) {
            if (r.targets[i].kind != WriteKind::Skipped && sameFile(r.targets[i], r.targets[j])) {
                if (r.targets[i].hasTemp) {
                    dropTemp(r.targets[i]);
                }
                r.targets[i].kind = WriteKind::Skipped;
            }
        }
    }
}

// The directories of the files that are renamed or written in place, each
// once, in the order of their identity, so that two runs lock them alike.
std::vector<int> directoriesToLock(const Replace& r)
{
    std::vector<const Target*> dirs;
    for (std::size_t i = 0; i < r.count; ++i) {
        const Target& t = r.targets[i];
        if ((t.kind == WriteKind::Rename || t.kind == WriteKind::InPlace) && t.dirReadable) {
            dirs.push_back(&t);
        }
    }
    std::sort(dirs.begin(), dirs.end(), [](const Target* a, const Target* b) {
        return a->dir.st_dev != b->dir.st_dev ? a->dir.st_dev < b->dir.st_dev : a->dir.st_ino < b->dir.st_ino;
    });
    std::vector<int> fds;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        if (i == 0 || dirs[i]->dir.st_dev != dirs[i - 1]->dir.st_dev ||
            dirs[i]->dir.st_ino != dirs[i - 1]->dir.st_ino) {
            fds.push_back(dirs[i]->dirFd);
        }
    }
    return fds;
}

// The files written in place, opened and locked in the order of their
// identity, as the directories are: a file may have names in two of them.
void lockInPlace(Replace& r, std::string& why)
{
    std::vector<Target*> files;
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        Target& t = r.targets[i];
        if (t.kind == WriteKind::InPlace && r.step(i, openInPlace(t, why))) {
            files.push_back(&t);
        }
    }
    std::sort(files.begin(), files.end(), [](const Target* a, const Target* b) {
        return a->old.st_dev != b->old.st_dev ? a->old.st_dev < b->old.st_dev : a->old.st_ino < b->old.st_ino;
    });
    const Target* previous = nullptr;
    for (Target* t : files) {
        // A file named twice is locked once: a second lock would wait on the first.
        const bool again =
            previous != nullptr && previous->old.st_dev == t->old.st_dev && previous->old.st_ino == t->old.st_ino;
        if (r.ok() && !again) {
            r.step(static_cast<std::size_t>(t - r.targets), ::flock(t->fd, LOCK_EX) == 0 || fail(why, errno));
        }
        previous = t;
    }
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        if (r.targets[i].kind == WriteKind::InPlace) {
            r.step(i, readyInPlace(r.targets[i], why));
        }
    }
}

// Every name holds its old bytes or its whole new file once this returns:
// the moves first, the writes in place last; on failure all are undone.
void commit(Replace& r, std::string& why)
{
    const SignalsHeld held;
    lockInPlace(r, why);
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        if (r.targets[i].kind == WriteKind::Rename) {
            r.step(i, moveIntoPlace(r.targets[i], why));
        }
    }
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        if (r.targets[i].kind == WriteKind::InPlace) {
            r.step(i, writeInPlace(r.targets[i], why));
        }
    }
    for (std::size_t i = r.count; !r.ok() && i-- > 0;) {
        putBackInPlace(r.targets[i]);
        putBackMove(r.targets[i]);
    }
    for (std::size_t i = 0; i < r.count; ++i) {
        Target& t = r.targets[i];
        // A temporary name left holds the old file after an exchange, or
        // the new one that was not used.
        if (t.hasTemp) {
            ::unlinkat(t.dirFd, t.temp, 0);
        }
        for (int* fd : {&t.fd, &t.tempLock}) {
            if (*fd >= 0) {
                ::close(*fd); // unlocks the file
                *fd = -1;
            }
        }
    }
    forgetTemps();
}

void finish(Replace& r, const std::vector<int>& locked)
{
    for (std::size_t i = 0; i < r.count; ++i) {
        const Target& t = r.targets[i];
        if (r.ok() && t.kind == WriteKind::Rename && t.dirReadable) {
            ::fsync(t.dirFd); // the new names themselves survive a power cut
        }
    }
    for (const int dirFd : locked) {
        removeStaleTemps(dirFd);
        ::flock(dirFd, LOCK_UN);
    }
    for (std::size_t i = 0; i < r.count; ++i) {
        if (r.targets[i].dirFd >= 0) {
            ::close(r.targets[i].dirFd);
        }
        for (const int fd : {r.targets[i].fd, r.targets[i].tempLock}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
}

} // namespace

bool replaceOnDisk(const std::vector<OutputFile>& files, std::string& failedName, std::string& why)
{
    if (files.size() > kMaxTemps) {
        why = "too many output files";
        return false;
    }
    const TempCleanup cleanup;
    Replace r;
    r.count = r.failed = files.size();
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        r.targets[i].file = &files[i];
        r.step(i, prepare(r.targets[i], why));
    }
    if (r.ok()) {
        skipRewrittenFiles(r);
    }
    // Fifos and devices first, with the signals open: one may wait for its reader.
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        if (r.targets[i].kind == WriteKind::Device) {
            r.step(i, writeDevice(r.targets[i], why));
        }
    }
    std::vector<int> locked;
    if (r.ok()) {
        locked = directoriesToLock(r);
        for (const int dirFd : locked) {
            ::flock(dirFd, LOCK_EX);
        }
    }
    commit(r, why);
    finish(r, locked);
    if (!r.ok()) {
        failedName = files[r.failed].name;
        return false;
    }
    return true;
}

} // namespace tokka
