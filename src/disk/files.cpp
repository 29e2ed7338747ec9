// The real file system behind FileAccess.
#include "disk/files.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/paths.h"
#include "disk/replace.h"

namespace tokka {

namespace {

constexpr std::size_t kReadPiece = 65536;

// A descriptor read as the file it stands for: closed with the last copy
// of the source unless it was the run's own, and at its end once the first
// read finds it (a terminal's Ctrl-D is pressed once).
struct OpenFile {
    int fd = -1;
    bool owned = true;
    bool ended = false;
    OpenFile(int descriptor, bool own) : fd(descriptor), owned(own) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (owned) {
            ::close(fd);
        }
    }
};

ReadEnd openOnDisk(const std::string& name, ByteSource& source, std::string& why)
{
    // A descriptor's name (- , /dev/stdin, /dev/fd/N) is read where it stands,
    // from where it is: opened again, a socket would fail and a file begin anew.
    const int given = inputDescriptorNamed(name);
    const int fd = given >= 0 ? given : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = lastError();
        return ReadEnd::CannotOpen;
    }
    const auto open = std::make_shared<OpenFile>(fd, given < 0);
    struct stat st {};
    // A regular file read from its start tells its size; a descriptor given may be read part way.
    source.size =
        given < 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    source.read = [open](std::uint8_t* into, std::size_t most, std::string& failure) -> long {
        while (!open->ended) {
            const ssize_t n = ::read(open->fd, into, most);
            if (n >= 0) {
                open->ended = n == 0;
                return static_cast<long>(n);
            }
            if (errno != EINTR) {
                failure = lastError();
                return -1;
            }
        }
        return 0;
    };
    return ReadEnd::Done;
}

} // namespace

ReadEnd readPiecesFrom(ByteSource& source, const PieceReader& take, std::string& why)
{
    // Only this piece is held: what the reader keeps of it is its own affair.
    // Not zeroed: a short file must not touch every page of it. On the heap,
    // where running short is a message, not a crash.
    const std::unique_ptr<std::uint8_t[]> held(new std::uint8_t[kReadPiece]);
    std::uint8_t* const piece = held.get();
    for (;;) {
        const long n = source.read(piece, kReadPiece, why);
        if (n < 0) {
            return ReadEnd::CannotRead;
        }
        if (n == 0 || !take(std::string_view(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(n)))) {
            return ReadEnd::Done;
        }
    }
}

ReadEnd readPieces(const FileAccess& files, const std::string& name, const PieceReader& take, std::string& why)
{
    ByteSource source;
    const ReadEnd opened = files.open(name, source, why);
    return opened != ReadEnd::Done ? opened : readPiecesFrom(source, take, why);
}

FileAccess diskFileAccess()
{
    // The dialogue compares every output with the pattern, the presets and
    // the outputs before it: each name is looked up once.
    auto known = std::make_shared<std::map<std::string, FileIdentity>>();
    auto identity = [known](const std::string& name) -> const FileIdentity& {
        auto it = known->find(name);
        return it != known->end() ? it->second : known->emplace(name, identityOf(name)).first->second;
    };
    return FileAccess{openOnDisk, replaceOnDisk, [identity](const std::string& a, const std::string& b) {
                          return sameFileAs(identity(a), identity(b), a == b);
                      }};
}

StandardFiles guardStandardDescriptors()
{
    StandardFiles files;
    struct stat st[3] = {};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fstat(fd, &st[fd]) == 0 || errno != EBADF) {
            continue;
        }
        // open takes the lowest free number, which is this one.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd || ::fstat(fd, &st[fd]) != 0) {
            files.state = StandardDescriptors::Unsafe;
            return files;
        }
        if (fd == 1) {
            files.state = StandardDescriptors::OutputWasClosed;
        }
    }
    files.inputIsFile = S_ISREG(st[0].st_mode);
    files.inputIsDevice = S_ISCHR(st[0].st_mode);
    files.sharedConsole =
        st[1].st_dev == st[2].st_dev && st[1].st_ino == st[2].st_ino && st[1].st_rdev == st[2].st_rdev;
    return files;
}

} // namespace tokka
