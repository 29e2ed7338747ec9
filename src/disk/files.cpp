// The real file system behind FileAccess.
#include "disk/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "disk/paths.h"
#include "disk/replace.h"

namespace tokka {

namespace {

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
