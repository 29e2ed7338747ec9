// Bytes written through descriptors and devices.
#include "disk/write_through.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/paths.h"

namespace tokka {

namespace {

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
            return failWith(why, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count, std::string& why)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failWith(why, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeDevice(int dirFd, const std::string& base, const std::string& shownName, const std::uint8_t* bytes,
                 std::size_t count, Wait& wait, std::string& why)
{
    Wait forReader;
    forReader.bounded = false;
    forReader.tell = wait.tell;
    int fd = -1;
    bool ok = true;
    for (;;) {
        fd = ::openat(dirFd, base.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            break;
        }
        if (errno != ENXIO) {
            return failWith(why, errno);
        }
        if (!pauseFor(forReader, "a reader of '" + shownName + "'", why)) {
            ok = false;
            break;
        }
    }
    struct stat st {};
    if (ok && (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        why = "it is no longer a fifo or device";
        ok = false;
    }
    ok = ok && writeThrough(fd, bytes, count, forReader, why);
    if (fd >= 0) {
        ::close(fd);
    }
    wait.signal = forReader.signal;
    return ok;
}

bool writeDescriptor(int fd, const std::uint8_t* bytes, std::size_t count, Wait& wait, std::string& why)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        return writeAll(fd, bytes, count, why);
    }
    return writeThrough(fd, bytes, count, wait, why);
}

} // namespace tokka
