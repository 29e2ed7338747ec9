// The real file system behind FileAccess.
#include "console/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokka {

namespace {

// Carries out the three FileAccess operations with POSIX calls. Replacing chooses its way by what
// the name leads to: a directory is refused, anything else that is no regular file is written in
// place, and a regular or new file is built under a temporary name and renamed over the target.
// Reading and writing give the reason for a failure in why, taken right after the failing call,
// before clean-up calls can change errno.
std::string lastError() { return std::strerror(errno); }

bool readWholeFile(const std::string& name, std::string& text, std::string& why)
{
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) {
        why = lastError();
        return false;
    }
    // Straight into the text, sized to the file plus one byte so that the end
    // shows without growing it; only a file that grows while read, or one
    // without a size, makes it grow.
    std::size_t room = 65536;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // For a 10-byte file room is 11: one read fills 10 bytes, the next asks for the last one
        // and gets 0, which ends the loop.
        room = static_cast<std::size_t>(st.st_size) + 1;
    }
    text.resize(room);
    std::size_t filled = 0;
    bool ok = true;
    for (;;) {
        if (filled == text.size()) {
            text.resize(2 * text.size());
        }
        const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            why = lastError();
            ok = false;
            break;
        }
    }
    text.resize(filled);
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count, std::string& why)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            why = lastError();
            return false;
        }
        // A write may take fewer bytes than asked, so the next one starts where this one stopped.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a/b" gives "/a", and "/a" gives "/" rather than an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Devices and pipes (/dev/null, a fifo) are written in place: renaming over them would replace them.
bool writeInPlace(const std::string& name, const std::uint8_t* bytes, std::size_t count, std::string& why)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) {
        why = lastError();
        return false;
    }
    bool ok = writeAll(fd, bytes, count, why);
    // Some write errors show only at close; when writing has failed already, its reason in why is
    // kept.
    if (::close(fd) != 0 && ok) {
        why = lastError();
        ok = false;
    }
    return ok;
}

bool replaceWholeFile(const std::string& name, const std::uint8_t* bytes, std::size_t count, std::string& why)
{
    // Write through a symbolic link to the file it names, as opening the name would.
    std::string target = name;
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(name.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    mode_t mode = 0;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = "Is a directory";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            return writeInPlace(target, bytes, count, why);
        }
        mode = st.st_mode & 07777;
    } else {
        // umask can be read only by setting it, so the old value is put back at once. With a mask
        // of 022 a new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    // The temporary file sits beside the target because rename cannot cross file systems.
    std::string temp = directoryOf(target) + "/." + baseOf(target) + ".tokka-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = lastError();
        return false;
    }
    bool ok = writeAll(fd, bytes, count, why);
    // mkstemp creates the file with mode 0600, so the wanted mode is set before the rename shows
    // it under the target's name.
    if (ok && ::fchmod(fd, mode) != 0) {
        why = lastError();
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        why = lastError();
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        why = lastError();
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

bool sameFileOnDisk(const std::string& a, const std::string& b)
{
    if (a == b) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    // Both files must exist, so two different names of files not yet made count as different.
    // Device and inode together identify a file through hard and symbolic links alike.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

FileAccess diskFileAccess() { return FileAccess{readWholeFile, replaceWholeFile, sameFileOnDisk}; }

} // namespace tokka
