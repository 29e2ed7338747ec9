// Names on the disk.
#include "disk/paths.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string_view>
#include <sys/auxv.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace tokka {

// Works out what a name means to the run: the descriptor it stands for, the place its symbolic
// links lead to, and the file it identifies. identityOf asks the disk about the name itself and,
// failing that, uses followLinks and directoryOf to describe a file still to be made; sameFileAs
// then compares two such results. Error texts come from errno, so lastError must be called before
// another call can change it.
uid_t runUser() { return static_cast<uid_t>(::getauxval(AT_EUID)); }
gid_t runGroup() { return static_cast<gid_t>(::getauxval(AT_EGID)); }

bool runUserIsIn(gid_t group)
{
    if (group == runGroup()) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = groups.empty() ? 0 : ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) {
            return true;
        }
    }
    return false;
}

std::string errorText(int error) { return std::strerror(error); }
std::string lastError() { return errorText(errno); }

bool failWith(std::string& why, int error)
{
    why = errorText(error);
    return false;
}

ResolvedName::ResolvedName(ResolvedName&& other) noexcept
    : dirFd(other.dirFd), dirPath(std::move(other.dirPath)), base(std::move(other.base)), exists(other.exists),
      st(other.st)
{
    other.dirFd = -1;
}

ResolvedName& ResolvedName::operator=(ResolvedName&& other) noexcept
{
    if (this != &other) {
        if (dirFd >= 0) {
            ::close(dirFd);
        }
        dirFd = other.dirFd;
        other.dirFd = -1;
        dirPath = std::move(other.dirPath);
        base = std::move(other.base);
        exists = other.exists;
        st = other.st;
    }
    return *this;
}

ResolvedName::~ResolvedName()
{
    if (dirFd >= 0) {
        ::close(dirFd);
    }
}

namespace {

constexpr int kMaxLinkHops = 40; // as the kernel allows in one path

// The parts of a path, without the empty ones and ".", in order.
void pushParts(std::deque<std::string>& parts, std::string_view path)
{
    std::deque<std::string> found;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") {
            found.emplace_back(part);
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    parts.insert(parts.begin(), found.begin(), found.end());
}

std::string parentPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return path == "." ? ".." : ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string childPath(const std::string& path, const std::string& part)
{
    return path == "/" ? "/" + part : path + "/" + part;
}

// The walk of a name: the folder reached so far, open, and its path.
struct Walk {
    int fd = -1;
    std::string path;
    int hops = 0;
    ~Walk()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    bool moveTo(int next, std::string nextPath)
    {
        if (next < 0) {
            return false;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        fd = next;
        path = std::move(nextPath);
        return true;
    }
};

bool startAt(Walk& w, bool absolute)
{
    if (absolute) {
        return w.moveTo(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), "/");
    }
    char cwd[PATH_MAX];
    const std::string here = ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : ".";
    return w.moveTo(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC), here);
}

// The kernel's rule for following a link: a sticky, world-writable folder
// is where another user can plant one, so there only links of the follower
// or of the folder's owner are followed.
bool mayFollow(int dirFd, const struct stat& link)
{
    struct stat dir {};
    if (::fstat(dirFd, &dir) != 0) {
        return false;
    }
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    return (dir.st_mode & kShared) != kShared || link.st_uid == runUser() || link.st_uid == dir.st_uid;
}

// Follows the link part names in the folder reached: its target's parts
// go before the rest. A target that ends in '/' is a folder.
bool followLink(Walk& w, const std::string& part, const struct stat& st, std::deque<std::string>& parts,
                std::string& why)
{
    if (!mayFollow(w.fd, st)) {
        why = "a symbolic link in a shared sticky directory, owned by another user: not followed";
        return false;
    }
    if (++w.hops > kMaxLinkHops) {
        return failWith(why, ELOOP);
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(w.fd, part.c_str(), target.data(), target.size());
    if (n <= 0) {
        return failWith(why, n < 0 ? errno : ENOENT);
    }
    target.resize(static_cast<std::size_t>(n));
    const bool last = parts.empty();
    if (target[0] == '/' && !startAt(w, true)) {
        return failWith(why, errno);
    }
    pushParts(parts, target);
    if (last && (parts.empty() || target.back() == '/')) {
        return failWith(why, EISDIR);
    }
    return true;
}

} // namespace

bool resolveName(const std::string& name, ResolvedName& resolved, std::string& why)
{
    std::deque<std::string> parts;
    pushParts(parts, name);
    if (name.empty()) {
        return failWith(why, ENOENT);
    }
    if (parts.empty() || name.back() == '/') {
        return failWith(why, EISDIR);
    }
    Walk w;
    if (!startAt(w, name[0] == '/')) {
        return failWith(why, errno);
    }
    resolved.exists = false;
    resolved.base.clear();
    while (resolved.base.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        const bool last = parts.empty();
        if (part == "..") {
            if (last) {
                return failWith(why, EISDIR);
            }
            if (!w.moveTo(::openat(w.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC), parentPath(w.path))) {
                return failWith(why, errno);
            }
            continue;
        }
        struct stat st {};
        if (::fstatat(w.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) {
                return failWith(why, errno);
            }
            resolved.base = part; // a name to be made
        } else if (S_ISLNK(st.st_mode)) {
            if (!followLink(w, part, st, parts, why)) {
                return false;
            }
        } else if (last) {
            resolved.exists = true;
            resolved.st = st;
            resolved.base = part;
        } else {
            // Opened without following: a folder swapped for a link since is looked at again.
            const int next = ::openat(w.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && (errno == ENOTDIR || errno == ELOOP) && S_ISDIR(st.st_mode) && ++w.hops <= kMaxLinkHops) {
                parts.push_front(part);
                continue;
            }
            if (!w.moveTo(next, childPath(w.path, part))) {
                return failWith(why, errno);
            }
        }
    }
    if (resolved.dirFd >= 0) {
        ::close(resolved.dirFd);
    }
    resolved.dirFd = w.fd;
    resolved.dirPath = std::move(w.path);
    w.fd = -1;
    return true;
}

bool flushFolder(int dirFd)
{
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES;
    }
    const bool flushed = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return flushed;
}

namespace {

// A path with its doubled slashes and "." parts taken out, so that
// /dev//fd/3 and /dev/./fd/3 are spelled as /dev/fd/3.
std::string tidied(const std::string& name)
{
    std::deque<std::string> parts;
    pushParts(parts, name);
    std::string path = !name.empty() && name[0] == '/' ? "" : ".";
    for (const std::string& part : parts) {
        path += "/" + part;
    }
    return path;
}

// The descriptor a name spells, or -1.
int spelledDescriptor(const std::string& name)
{
    const std::string n = tidied(name);
    if (n == "/dev/stdin") {
        return 0;
    }
    if (n == "/dev/stdout") {
        return 1;
    }
    if (n == "/dev/stderr") {
        return 2;
    }
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        if (n.size() > prefix.size() && std::string_view(n).substr(0, prefix.size()) == prefix) {
            const std::string_view digits = std::string_view(n).substr(prefix.size());
            int fd = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9' || digits.size() > 9) {
                    return -1;
                }
                fd = fd * 10 + (c - '0');
            }
            return fd;
        }
    }
    return -1;
}

bool writable(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

} // namespace

int descriptorNamed(const std::string& name)
{
    const int spelled = spelledDescriptor(name);
    if (spelled >= 0) {
        return spelled;
    }
    struct stat named {};
    if (::stat(name.c_str(), &named) != 0) {
        return -1;
    }
    for (const int fd : {1, 2, 0}) {
        struct stat open {};
        if (::fstat(fd, &open) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino && writable(fd)) {
            return fd;
        }
    }
    return -1;
}

int inputDescriptorNamed(const std::string& name) { return name == "-" ? 0 : spelledDescriptor(name); }

FileIdentity identityOf(const std::string& name)
{
    FileIdentity id;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        id = {true, st.st_dev, st.st_ino, "", S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)};
        return id;
    }
    ResolvedName resolved;
    std::string why;
    if (!resolveName(name, resolved, why) || ::fstat(resolved.dirFd, &st) != 0) {
        return id;
    }
    id = {true, st.st_dev, st.st_ino, resolved.base, false};
    return id;
}

bool sameFileAs(const FileIdentity& a, const FileIdentity& b, bool sameSpelling)
{
    // Comes before the spelling test, so that /dev/null given twice is no clash.
    if (a.null && b.null) {
        return false;
    }
    // Unknown identities match by spelling alone; their zero fields would otherwise all compare
    // equal.
    return sameSpelling || (a.known && b.known && a.device == b.device && a.inode == b.inode && a.base == b.base);
}

} // namespace tokka
