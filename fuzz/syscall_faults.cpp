// The system calls that change files, taken over in this program so that the
// n-th of them, counted from when a test arms it, fails with a chosen error,
// as a full disk, a failing device or a foreign file system would make it.
// Only calls from the thread that armed it are counted. A removal is never
// failed: what a failed removal leaves, a later run removes.
#include "syscall_faults.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

unsigned gFailAt = 0;
int gError = 0;
unsigned gSeen = 0;
bool gArmed = false;
pthread_t gThread;

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool failsNow()
{
    if (!gArmed || pthread_equal(pthread_self(), gThread) == 0) {
        return false;
    }
    if (++gSeen != gFailAt) {
        return false;
    }
    errno = gError;
    return true;
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

} // namespace

namespace tokka::fuzz {

void armSyscallFault(unsigned nth, int error)
{
    gFailAt = nth;
    gError = error;
    gSeen = 0;
    gThread = pthread_self();
    gArmed = true;
}

unsigned disarmSyscallFault()
{
    gArmed = false;
    return gSeen;
}

} // namespace tokka::fuzz

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return failsNow() ? -1 : real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return failsNow() ? -1 : real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

ssize_t write(int fd, const void* bytes, size_t count)
{
    return failsNow() ? -1 : real<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at)
{
    return failsNow() ? -1 : real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, count, at);
}

int fsync(int fd) { return failsNow() ? -1 : real<int (*)(int)>("fsync")(fd); }

int fdatasync(int fd) { return failsNow() ? -1 : real<int (*)(int)>("fdatasync")(fd); }

int ftruncate(int fd, off_t length) { return failsNow() ? -1 : real<int (*)(int, off_t)>("ftruncate")(fd, length); }

int fallocate(int fd, int mode, off_t at, off_t length)
{
    return failsNow() ? -1 : real<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, at, length);
}

int fchmod(int fd, mode_t mode) { return failsNow() ? -1 : real<int (*)(int, mode_t)>("fchmod")(fd, mode); }

int fchown(int fd, uid_t owner, gid_t group)
{
    return failsNow() ? -1 : real<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    return failsNow()
               ? -1
               : real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value, size, flags);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    return failsNow()
               ? -1
               : real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return failsNow() ? -1 : real<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    return failsNow() ? -1
                      : real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from, toDir,
                                                                                                 to, flags);
}

int flock(int fd, int operation) { return failsNow() ? -1 : real<int (*)(int, int)>("flock")(fd, operation); }

int dup(int fd) { return failsNow() ? -1 : real<int (*)(int)>("dup")(fd); }

int close(int fd)
{
    // The descriptor is gone whatever close says, as on Linux.
    const int result = real<int (*)(int)>("close")(fd);
    return failsNow() ? -1 : result;
}

} // extern "C"
