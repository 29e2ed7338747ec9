// The real file system behind FileAccess.
//
// A run's outputs are written all or nothing. Every regular file is first
// written whole to a temporary file in its own directory, flushed to disk,
// and only when all of them are complete are they moved into place; a move
// that fails puts back the ones already moved. Files that must keep their
// identity (more than one hard link, or a directory where no temporary file
// can be made) are overwritten in place once everything else is ready, and
// fifos and devices are written in place as opening them would.
#include "disk/files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokka {

namespace {

std::string errorText(int error) { return std::strerror(error); }
std::string lastError() { return errorText(errno); }

bool readPiecesFromDisk(const std::string& name, const PieceReader& take, std::string& why)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = lastError();
        return false;
    }
    // Only this piece is held: what the reader keeps of it is its own affair.
    char piece[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n > 0) {
            if (!take(std::string_view(piece, static_cast<std::size_t>(n)))) {
                break;
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            why = lastError();
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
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
            why = lastError();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool closeChecked(int& fd, std::string& why)
{
    const int result = ::close(fd);
    fd = -1;
    if (result != 0 && errno != EINTR) {
        why = lastError();
        return false;
    }
    return true;
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr int kMaxLinkHops = 40; // as the kernel allows in one path

// Follows symbolic links in the last part of path, as opening it would: the
// result names a file that exists and is no link, or one to be created (the
// target of a dangling link among them).
bool followLinks(std::string& path, std::string& why)
{
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                return true;
            }
            why = lastError();
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            return true;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            why = lastError();
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        if (target.empty() || target[0] != '/') {
            target.insert(0, directoryOf(path) + '/');
        }
        path = std::move(target);
    }
    why = errorText(ELOOP);
    return false;
}

// ---- Temporary files and the signals that must not leave them behind ----

constexpr int kMaxOutputs = 4;
constexpr char kTempPrefix[] = ".tokka-";
constexpr std::size_t kTempNameSize = sizeof kTempPrefix + 8; // prefix, 8 characters, NUL

// The temporary files that exist now, global because a signal handler can
// reach nothing else. Written only with the signals below blocked.
struct TempRegistry {
    int dirFd[kMaxOutputs];
    char name[kMaxOutputs][kTempNameSize];
    volatile std::sig_atomic_t count;
};
TempRegistry gTemps{};

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTempsAndEnd(int signal)
{
    for (int i = 0; i < gTemps.count; ++i) {
        ::unlinkat(gTemps.dirFd[i], gTemps.name[i], 0);
    }
    // Ends with the signal's usual status: it is delivered again, undisturbed.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(signal, &plain, nullptr);
    ::raise(signal);
}

// Blocks the cleanup signals while it lives.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : kCleanupSignals) {
            sigaddset(&set, s);
        }
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

// Installs the cleanup handler for the life of one replace, except where a
// signal is ignored (nohup): that choice is the caller's.
class CleanupHandlers {
public:
    CleanupHandlers()
    {
        for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
            ::sigaction(kCleanupSignals[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler != SIG_IGN) {
                struct sigaction cleanup {};
                cleanup.sa_handler = removeTempsAndEnd;
                sigemptyset(&cleanup.sa_mask);
                ::sigaction(kCleanupSignals[i], &cleanup, nullptr);
            }
        }
    }
    ~CleanupHandlers()
    {
        for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
            ::sigaction(kCleanupSignals[i], &previous_[i], nullptr);
        }
        gTemps.count = 0;
    }
    CleanupHandlers(const CleanupHandlers&) = delete;
    CleanupHandlers& operator=(const CleanupHandlers&) = delete;

private:
    struct sigaction previous_[std::size(kCleanupSignals)]{};
};

void randomName(char (&name)[kTempNameSize])
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char noise[8] = {};
    if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        // Without the kernel's randomness, a name that O_EXCL still checks;
        // the counter only makes the next attempt differ.
        static unsigned counter = 0;
        const unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761UL + ++counter;
        for (std::size_t i = 0; i < sizeof noise; ++i) {
            noise[i] = static_cast<unsigned char>(mix >> (i * 5));
        }
    }
    std::memcpy(name, kTempPrefix, sizeof kTempPrefix - 1);
    for (std::size_t i = 0; i < sizeof noise; ++i) {
        name[sizeof kTempPrefix - 1 + i] = kAlphabet[noise[i] % (sizeof kAlphabet - 1)];
    }
    name[kTempNameSize - 1] = '\0';
}

// ---- One output's way to disk ----

enum class WriteKind : std::uint8_t {
    Rename,  // a temporary file moved over the name
    InPlace, // a regular file overwritten in place: it keeps its inode and links
    Device,  // a fifo or device, opened and written as opening the name would
};

struct Target {
    const OutputFile* file = nullptr;
    std::string path;         // the name after following symbolic links
    std::string base;         // its last part
    int dirFd = -1;           // its directory
    bool dirSyncable = false; // opened for reading, so that it can be flushed
    WriteKind kind = WriteKind::Rename;
    bool existed = false;
    struct stat old {}; // what the name held, when it existed
    int fd = -1;        // in place: the file itself
    char temp[kTempNameSize] = {};
    bool hasTemp = false;
    bool exchanged = false; // the temporary name now holds the old file
    bool created = false;   // moved into place where no file was
};

bool openDirectory(Target& t, std::string& why)
{
    const std::string dir = directoryOf(t.path);
    t.dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    t.dirSyncable = t.dirFd >= 0;
    if (t.dirFd < 0 && errno == EACCES) {
        t.dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); // may write, not list
    }
    if (t.dirFd < 0) {
        why = lastError();
        return false;
    }
    return true;
}

// Creates the temporary file; false with errno set when none can be made.
bool createTemp(Target& t)
{
    const SignalsHeld held; // created and registered as one step
    for (int attempt = 0; attempt < 100; ++attempt) {
        randomName(t.temp);
        t.fd = ::openat(t.dirFd, t.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (t.fd >= 0) {
            const int slot = gTemps.count;
            gTemps.dirFd[slot] = t.dirFd;
            std::memcpy(gTemps.name[slot], t.temp, kTempNameSize);
            gTemps.count = slot + 1;
            t.hasTemp = true;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// Owner, group and mode of the file it replaces, as far as they can be kept.
bool keepIdentity(const Target& t, std::string& why)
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
        why = lastError();
        return false;
    }
    return true;
}

bool writeTemp(Target& t, std::string& why)
{
    const OutputFile& f = *t.file;
    bool ok = writeAllAt(t.fd, f.bytes, f.count, false, why) && keepIdentity(t, why);
    // On disk before any name points at it, so that a power cut leaves the
    // old file or the whole new one.
    if (ok && ::fdatasync(t.fd) != 0) {
        why = lastError();
        ok = false;
    }
    return closeChecked(t.fd, why) && ok;
}

bool openInPlace(Target& t, std::string& why)
{
    t.kind = WriteKind::InPlace;
    t.fd = ::openat(t.dirFd, t.base.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (t.fd < 0) {
        why = lastError();
        return false;
    }
    return true;
}

// Decides how the output reaches its name and does all of it that changes
// nothing the user can see: every byte of a temporary file is written here.
bool prepare(Target& t, std::string& why)
{
    t.path = t.file->name;
    if (!followLinks(t.path, why)) {
        return false;
    }
    t.base = baseOf(t.path);
    if (t.base.empty() || t.base == "." || t.base == "..") {
        why = errorText(EISDIR);
        return false;
    }
    if (!openDirectory(t, why)) {
        return false;
    }
    if (::fstatat(t.dirFd, t.base.c_str(), &t.old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(t.old.st_mode)) {
            why = errorText(EISDIR);
            return false;
        }
        if (!S_ISREG(t.old.st_mode)) {
            t.kind = WriteKind::Device; // renaming over it would replace it
            return true;
        }
        // A file the user may not write is not theirs to replace.
        if (::faccessat(t.dirFd, t.base.c_str(), W_OK, AT_EACCESS) != 0) {
            why = lastError();
            return false;
        }
        t.existed = true;
        if (t.old.st_nlink > 1) {
            return openInPlace(t, why); // every name of it shows the new take
        }
    } else if (errno != ENOENT) {
        why = lastError();
        return false;
    }
    if (!createTemp(t)) {
        const int error = errno;
        if (t.existed && (error == EACCES || error == EPERM)) {
            return openInPlace(t, why); // a file we may write, in a directory we may not
        }
        why = errorText(error);
        return false;
    }
    return writeTemp(t, why);
}

bool writeDevice(Target& t, std::string& why)
{
    // A fifo without a reader waits for one here, as any writer would.
    t.fd = ::openat(t.dirFd, t.base.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (t.fd < 0) {
        why = lastError();
        return false;
    }
    const bool ok = writeAllAt(t.fd, t.file->bytes, t.file->count, false, why);
    return closeChecked(t.fd, why) && ok;
}

bool writeInPlace(Target& t, std::string& why)
{
    const OutputFile& f = *t.file;
    // Claims the space first where the file system can, so that a full disk
    // is found before the old bytes are touched.
    if (::fallocate(t.fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(f.count)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        why = lastError();
        return false;
    }
    bool ok = writeAllAt(t.fd, f.bytes, f.count, true, why);
    if (ok && ::ftruncate(t.fd, static_cast<off_t>(f.count)) != 0) {
        why = lastError();
        ok = false;
    }
    if (ok && ::fdatasync(t.fd) != 0) {
        why = lastError();
        ok = false;
    }
    return closeChecked(t.fd, why) && ok;
}

// Moves the temporary file over the name. An existing file is exchanged
// with it, so that it can be put back until every move has succeeded.
bool moveIntoPlace(Target& t, std::string& why)
{
    if (t.existed) {
        if (::renameat2(t.dirFd, t.temp, t.dirFd, t.base.c_str(), RENAME_EXCHANGE) == 0) {
            t.exchanged = true;
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            why = lastError();
            return false;
        }
        // A file system without exchange: an ordinary replace, which cannot be undone.
    }
    if (::renameat(t.dirFd, t.temp, t.dirFd, t.base.c_str()) != 0) {
        why = lastError();
        return false;
    }
    t.hasTemp = false;
    t.created = !t.existed;
    return true;
}

// Undoes the moves already made, latest first.
void putBack(Target* targets, std::size_t count)
{
    for (std::size_t i = count; i-- > 0;) {
        Target& t = targets[i];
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
}

// The targets of one replace, and the first that failed (count when none).
struct Replace {
    Target targets[kMaxOutputs];
    std::size_t count = 0;
    std::size_t failed = 0;
    bool ok() const { return failed == count; }
    bool step(std::size_t i, bool done)
    {
        failed = done ? failed : i;
        return done;
    }
};

// Every name holds its old bytes or its whole new file once this returns;
// on failure the moves already made are undone.
void commit(Replace& r, std::string& why)
{
    const SignalsHeld held;
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        if (r.targets[i].kind == WriteKind::InPlace) {
            r.step(i, writeInPlace(r.targets[i], why));
        }
    }
    std::size_t moved = 0;
    for (; moved < r.count && r.ok(); ++moved) {
        if (r.targets[moved].kind == WriteKind::Rename) {
            r.step(moved, moveIntoPlace(r.targets[moved], why));
        }
    }
    if (!r.ok()) {
        putBack(r.targets, moved);
    }
    for (std::size_t i = 0; i < r.count; ++i) {
        Target& t = r.targets[i];
        // A temporary name left holds the old file after an exchange, or
        // the new one that was not used.
        if (t.hasTemp) {
            ::unlinkat(t.dirFd, t.temp, 0);
        }
        if (t.fd >= 0) {
            ::close(t.fd);
        }
    }
    gTemps.count = 0;
}

void closeDirectories(Replace& r)
{
    for (std::size_t i = 0; i < r.count; ++i) {
        Target& t = r.targets[i];
        if (r.ok() && t.kind == WriteKind::Rename && t.dirSyncable) {
            ::fsync(t.dirFd); // the new names themselves survive a power cut
        }
        if (t.dirFd >= 0) {
            ::close(t.dirFd);
        }
    }
}

bool replaceOnDisk(const std::vector<OutputFile>& files, std::string& failedName, std::string& why)
{
    if (files.size() > static_cast<std::size_t>(kMaxOutputs)) {
        why = "too many output files";
        return false;
    }
    const CleanupHandlers handlers;
    Replace r;
    r.count = r.failed = files.size();
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        r.targets[i].file = &files[i];
        r.step(i, prepare(r.targets[i], why));
    }
    // Fifos and devices first, with the signals open: one may wait for its reader.
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        if (r.targets[i].kind == WriteKind::Device) {
            r.step(i, writeDevice(r.targets[i], why));
        }
    }
    commit(r, why);
    closeDirectories(r);
    if (!r.ok()) {
        failedName = files[r.failed].name;
        return false;
    }
    return true;
}

bool sameFileOnDisk(const std::string& a, const std::string& b)
{
    if (a == b) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

FileAccess diskFileAccess() { return FileAccess{readPiecesFromDisk, replaceOnDisk, sameFileOnDisk}; }

StandardDescriptors guardStandardDescriptors()
{
    StandardDescriptors result = StandardDescriptors::Ready;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open takes the lowest free number, which is this one.
            if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
                return StandardDescriptors::Unsafe;
            }
            if (fd == 1) {
                result = StandardDescriptors::OutputWasClosed;
            }
        }
    }
    return result;
}

} // namespace tokka
