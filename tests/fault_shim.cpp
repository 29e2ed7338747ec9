// Test-only library, preloaded into the binary, that makes one file call fail
// as a full disk, a failing device or a foreign file system would.
// TOKKA_FAULT="<call> <errno name> <n>" fails the n-th call of that kind:
//   create  an open that may create a file, with or without a name
//   link    linkat, which names a file made without one
//   write   a write to a file opened for writing (not the standard descriptors)
//   close   the close of such a file (it is closed all the same)
//   rename  rename, renameat or renameat2
//   sync    fdatasync of such a file, or fsync of any descriptor
//   unlink  unlink or unlinkat
//   mark    fsetxattr or fremovexattr
// TOKKA_KILL_AT="<n>" ends the process with SIGKILL just before the n-th
// of all those calls, and of fchown and fchmod, as a power cut or the OOM
// killer would end it there.
// TOKKA_SLOW="<ms>" waits that long before each such write, each rename and
// each ftruncate, so that runs at once overlap where they write.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct Fault {
    char call[16] = {};
    int error = 0;
    int nth = 0;
    int seen = 0;
};

int errnoNamed(const char* name)
{
    const struct {
        const char* name;
        int value;
    } names[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EXDEV", EXDEV}, {"EACCES", EACCES},
                 {"EDQUOT", EDQUOT}, {"EPERM", EPERM}, {"EFBIG", EFBIG}};
    for (const auto& n : names) {
        if (std::strcmp(n.name, name) == 0) {
            return n.value;
        }
    }
    return EIO;
}

Fault& fault()
{
    static Fault f;
    static bool parsed = false;
    if (!parsed) {
        parsed = true;
        const char* spec = std::getenv("TOKKA_FAULT");
        char error[16] = {};
        if (spec != nullptr) {
            int consumed = 0;
            // Fixed widths keep the parse inside the buffers.
            if (std::sscanf(spec, "%15s %15s %d%n", f.call, error, &f.nth, &consumed) == 3) {
                f.error = errnoNamed(error);
            }
        }
    }
    return f;
}

void slowDown()
{
    static const int ms = [] {
        const char* slow = std::getenv("TOKKA_SLOW");
        return slow != nullptr ? std::atoi(slow) : 0;
    }();
    if (ms > 0) {
        ::usleep(static_cast<useconds_t>(ms) * 1000);
    }
}

// Kills the process at the call TOKKA_KILL_AT names.
void killPoint()
{
    static const long at = [] {
        const char* kill = std::getenv("TOKKA_KILL_AT");
        return kill != nullptr ? std::atol(kill) : 0L;
    }();
    static long seen = 0;
    if (at > 0 && ++seen == at) {
        ::kill(::getpid(), SIGKILL);
    }
}

// Whether this call is the one to fail; sets errno when it is.
bool failsNow(const char* call)
{
    if (std::strcmp(call, "write") == 0 || std::strcmp(call, "rename") == 0) {
        slowDown();
    }
    killPoint();
    Fault& f = fault();
    if (f.nth == 0 || std::strcmp(f.call, call) != 0 || ++f.seen != f.nth) {
        return false;
    }
    errno = f.error;
    return true;
}

constexpr int kTracked = 4096;
bool openedForWriting[kTracked];

bool tracked(int fd) { return fd >= 3 && fd < kTracked && openedForWriting[fd]; }

void track(int fd, int flags)
{
    if (fd >= 0 && fd < kTracked) {
        openedForWriting[fd] = (flags & O_ACCMODE) != O_RDONLY;
    }
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

// Every open that creates may be the one made to fail; what opens is tracked.
template <typename Open>
int openTracked(int flags, Open&& open)
{
    if (((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) && failsNow("create")) {
        return -1;
    }
    const int fd = open();
    track(fd, flags);
    return fd;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openTracked(flags, [&] { return real<int (*)(const char*, int, ...)>("open")(path, flags, mode); });
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openTracked(flags, [&] { return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode); });
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openTracked(flags,
                       [&] { return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode); });
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openTracked(flags,
                       [&] { return real<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode); });
}

ssize_t write(int fd, const void* bytes, size_t count)
{
    if (tracked(fd) && failsNow("write")) {
        return -1;
    }
    return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at)
{
    if (tracked(fd) && failsNow("write")) {
        return -1;
    }
    return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, count, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t at)
{
    if (tracked(fd) && failsNow("write")) {
        return -1;
    }
    return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, bytes, count, at);
}

int close(int fd)
{
    const bool forWriting = tracked(fd);
    if (fd >= 0 && fd < kTracked) {
        openedForWriting[fd] = false;
    }
    const int result = real<int (*)(int)>("close")(fd);
    if (forWriting && failsNow("close")) {
        return -1;
    }
    return result;
}

int fsync(int fd)
{
    if (failsNow("sync")) {
        return -1;
    }
    return real<int (*)(int)>("fsync")(fd);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (failsNow("link")) {
        return -1;
    }
    return real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir, to, flags);
}

int unlink(const char* path)
{
    if (failsNow("unlink")) {
        return -1;
    }
    return real<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dir, const char* path, int flags)
{
    if (failsNow("unlink")) {
        return -1;
    }
    return real<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    if (failsNow("mark")) {
        return -1;
    }
    return real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name)
{
    if (failsNow("mark")) {
        return -1;
    }
    return real<int (*)(int, const char*)>("fremovexattr")(fd, name);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    killPoint();
    return real<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

int fchmod(int fd, mode_t mode)
{
    killPoint();
    return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fdatasync(int fd)
{
    if (failsNow("sync")) {
        return -1;
    }
    return real<int (*)(int)>("fdatasync")(fd);
}

int ftruncate(int fd, off_t length)
{
    slowDown();
    return real<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off_t length)
{
    slowDown();
    return real<int (*)(int, off_t)>("ftruncate64")(fd, length);
}

int rename(const char* from, const char* to)
{
    if (failsNow("rename")) {
        return -1;
    }
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (failsNow("rename")) {
        return -1;
    }
    return real<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (failsNow("rename")) {
        return -1;
    }
    return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from, toDir, to, flags);
}

} // extern "C"
