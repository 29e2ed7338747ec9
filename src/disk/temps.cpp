// Temporary files and the signals that must not leave them behind.
#include "disk/temps.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokka {

namespace {

// The temporary files that exist now, global because a signal handler can
// reach nothing else. Written only with the signals blocked.
struct TempRegistry {
    int dirFd[kMaxTemps];
    char name[kMaxTemps][kTempNameSize];
    volatile std::sig_atomic_t count;
};
TempRegistry gTemps{};

// Every signal whose default ends the process and that arrives from outside
// it; the faults a bug raises are left to their usual course. SIGPIPE and
// SIGXFSZ are ignored by the program, so that their writes fail instead.
constexpr int kFixedSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

// The signals above and the real-time ones, whose numbers are known only when running.
template <typename Each>
void forEachEndingSignal(Each&& each)
{
    for (const int s : kFixedSignals) {
        each(s);
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        each(s);
    }
}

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

constexpr int kSignalSlots = 65; // signal numbers 1..64

struct sigaction gPrevious[kSignalSlots];
bool gHandlersSet = false;  // the cleanup handlers are in place
bool gKeepHandlers = false; // and stay until the process ends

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

bool isTempName(const char* name)
{
    if (std::strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) != 0 || std::strlen(name) != kTempNameSize - 1) {
        return false;
    }
    for (std::size_t i = sizeof kTempPrefix - 1; i < kTempNameSize - 1; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// A temporary file another run left: ours, old, and held by no live run.
bool isStale(int dirFd, const char* name, std::time_t now)
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        now - st.st_mtime < kStaleTempSeconds) {
        return false;
    }
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    const bool unheld = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return unheld;
}

} // namespace

SignalsHeld::SignalsHeld()
{
    sigset_t set;
    sigemptyset(&set);
    forEachEndingSignal([&set](int s) { sigaddset(&set, s); });
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void keepTempCleanup() { gKeepHandlers = true; }

TempCleanup::TempCleanup()
{
    if (gHandlersSet) {
        return;
    }
    gHandlersSet = true;
    // One call a signal, each swapped in and its old action read back at
    // once: a system call costs about as much as a short pattern's render.
    // Held meanwhile, so that a signal the caller ignores, put back at once,
    // is discarded and never meets the cleanup.
    const SignalsHeld held;
    struct sigaction cleanup {};
    cleanup.sa_handler = removeTempsAndEnd;
    sigemptyset(&cleanup.sa_mask);
    forEachEndingSignal([&cleanup](int s) {
        if (s < kSignalSlots && ::sigaction(s, &cleanup, &gPrevious[s]) == 0 && gPrevious[s].sa_handler == SIG_IGN) {
            ::sigaction(s, &gPrevious[s], nullptr);
        }
    });
}

TempCleanup::~TempCleanup()
{
    gTemps.count = 0;
    if (gKeepHandlers) {
        return;
    }
    gHandlersSet = false;
    forEachEndingSignal([](int s) {
        if (s < kSignalSlots && gPrevious[s].sa_handler != SIG_IGN) {
            ::sigaction(s, &gPrevious[s], nullptr);
        }
    });
}

int createTemp(int dirFd, char (&name)[kTempNameSize])
{
    const SignalsHeld held; // created and registered as one step
    if (gTemps.count >= static_cast<std::sig_atomic_t>(kMaxTemps)) {
        errno = EMFILE;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        randomName(name);
        const int fd = ::openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Held until the run is done with it: a later run leaves it alone.
            ::flock(fd, LOCK_EX | LOCK_NB);
            const int slot = gTemps.count;
            gTemps.dirFd[slot] = dirFd;
            std::memcpy(gTemps.name[slot], name, kTempNameSize);
            gTemps.count = slot + 1;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

void removeTemp(int dirFd, const char* name)
{
    const SignalsHeld held;
    ::unlinkat(dirFd, name, 0);
    const int count = gTemps.count;
    for (int i = 0; i < count; ++i) {
        if (gTemps.dirFd[i] == dirFd && std::strcmp(gTemps.name[i], name) == 0) {
            gTemps.dirFd[i] = gTemps.dirFd[count - 1];
            std::memcpy(gTemps.name[i], gTemps.name[count - 1], kTempNameSize);
            gTemps.count = count - 1;
            break;
        }
    }
}

void forgetTemps()
{
    const SignalsHeld held;
    gTemps.count = 0;
}

void removeStaleTemps(int dirFd)
{
    const int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;
    }
    DIR* const dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (isTempName(entry->d_name) && isStale(dirFd, entry->d_name, now)) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

} // namespace tokka
