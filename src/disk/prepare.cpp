// A replace prepared.
#include "disk/prepare.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/temp_file.h"

namespace tokka {

namespace {

// In a sticky directory only the owner of a file, the owner of the
// directory or root may rename over it.
bool renameRefused(const Target& t)
{
    if ((t.dir.st_mode & S_ISVTX) == 0) {
        return false;
    }
    const uid_t me = runUser();
    return me != 0 && t.where.st.st_uid != me && t.dir.st_uid != me;
}

} // namespace

int openOld(const Target& t)
{
    return ::openat(t.where.dirFd, t.where.base.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

bool mayReplace(Target& t, bool keepOpen, std::string& why)
{
    // A file nobody may write is refused even where root could: a careful
    // editor asks first, and this tool asks nothing.
    if ((t.where.st.st_mode & 0222) == 0) {
        return failWith(why, EACCES);
    }
    if (keepOpen) {
        t.oldLock = openOld(t);
        if (t.oldLock < 0) {
            return failWith(why, errno);
        }
    } else if (::faccessat(t.where.dirFd, t.where.base.c_str(), W_OK, AT_EACCESS) != 0) {
        return failWith(why, errno);
    }
    if (renameRefused(t)) {
        why = "in a sticky directory only its owner may replace it";
        return false;
    }
    return mayKeepOwner(t, why);
}

namespace {

// The output names a descriptor this process holds: written through it, so
// it must be open for writing.
bool takeDescriptor(Target& t, std::string& why)
{
    const int flags = ::fcntl(t.descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        return failWith(why, EBADF);
    }
    t.kind = WriteKind::Descriptor;
    return true;
}

// Decides how the output reaches its name, changing nothing yet: a
// descriptor or device is written where it is, a regular file or a new one
// through a temporary file beside it.
bool prepare(Target& t, std::string& why)
{
    t.descriptor = descriptorNamed(t.file->name);
    if (t.descriptor >= 0) {
        return takeDescriptor(t, why);
    }
    if (!resolveName(t.file->name, t.where, why)) {
        return false;
    }
    if (::fstat(t.where.dirFd, &t.dir) != 0) {
        return failWith(why, errno);
    }
    if (t.where.exists && S_ISDIR(t.where.st.st_mode)) {
        return failWith(why, EISDIR);
    }
    t.kind = t.where.exists && !S_ISREG(t.where.st.st_mode) ? WriteKind::Device : WriteKind::Rename;
    t.temp = tempNameFor(t.where.base);
    return true;
}

} // namespace

bool sameFolder(const Target& a, const Target& b)
{
    return a.dir.st_dev == b.dir.st_dev && a.dir.st_ino == b.dir.st_ino;
}

namespace {

// Two outputs that end in one name, or one named as another's temporary
// file: the dialogue refuses the first, and this any other caller, rather
// than let one bury the other.
bool namedOnce(const Replace& r, std::size_t i, std::string& why)
{
    const Target& t = r.targets[i];
    for (std::size_t j = 0; j < i && t.kind == WriteKind::Rename; ++j) {
        const Target& u = r.targets[j];
        if (u.kind != WriteKind::Rename || !sameFolder(t, u)) {
            continue;
        }
        if (t.where.base == u.where.base) {
            why = "an earlier output names the same file";
            return false;
        }
        if (t.where.base == u.temp || u.where.base == t.temp) {
            const Target& output = t.where.base == u.temp ? u : t;
            why = "'" + output.temp + "' is the temporary name of the output '" + output.file->name +
                  "': name the outputs otherwise";
            return false;
        }
    }
    return true;
}

} // namespace

std::array<std::size_t, kMaxOutputs> takingOrder(const Replace& r)
{
    std::array<std::size_t, kMaxOutputs> order{};
    for (std::size_t i = 0; i < r.count; ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(r.count), [&r](std::size_t a, std::size_t b) {
        const Target& x = r.targets[a];
        const Target& y = r.targets[b];
        if ((x.kind == WriteKind::Rename) != (y.kind == WriteKind::Rename)) {
            return x.kind != WriteKind::Rename;
        }
        if (x.dir.st_dev != y.dir.st_dev) {
            return x.dir.st_dev < y.dir.st_dev;
        }
        return x.dir.st_ino != y.dir.st_ino ? x.dir.st_ino < y.dir.st_ino : x.temp < y.temp;
    });
    return order;
}

void prepareAll(Replace& r, const std::vector<OutputFile>& files, std::string& why)
{
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        Target& t = r.targets[i];
        t.file = &files[i];
        r.check(i, prepare(t, why) && namedOnce(r, i, why));
        if (r.ok() && t.kind == WriteKind::Rename) {
            r.member[i] = r.mark.members.size();
            r.mark.members.push_back(
                {t.where.dirPath, t.dir.st_dev, t.dir.st_ino, t.where.base, t.temp, t.where.exists});
        }
    }
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        Target& t = r.targets[i];
        if (t.kind == WriteKind::Rename && t.where.exists) {
            r.check(i, mayReplace(t, false, why));
        }
    }
}

} // namespace tokka
