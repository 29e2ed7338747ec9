// What a killed run left under a temporary name.
//
// A set of several outputs is moved into place by exchanges: each member's
// new file, marked "new" for the set, swaps names with its old file, marked
// "old" just before (a member whose name was free is renamed in). Its run
// first gives every new file its temporary name, then moves them all, then
// removes the old files. So while any temporary name still holds a new file
// of the set, the moves were cut: the set is put back, exchange by exchange,
// and its new files removed. Where none does, every move was made: the set
// is finished, its old files removed. Each step is one call and leaves a
// state the same rule settles the same way, so a kill while settling is
// settled by the next run; an old take is never removed before every new one
// is in place.
#include "disk/leftovers.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/marks.h"
#include "disk/paths.h"

namespace tokka {

namespace {

// An open file of a name, read-only where it may be, or write-only.
int openExisting(int dirFd, const std::string& name)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | kFlags);
    return fd >= 0 || errno != EACCES ? fd : ::openat(dirFd, name.c_str(), O_WRONLY | kFlags);
}

// Whether the name in the folder is the open file.
bool stillNamed(int dirFd, const std::string& name, int fd)
{
    struct stat open {};
    struct stat named {};
    return fd >= 0 && ::fstat(fd, &open) == 0 && ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset(other.fd);
        other.fd = -1;
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset(int to = -1)
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = to;
    }
};

// One member of the cut set as it is found: its folder, and each of its two
// names where it bears the set's mark.
struct Member {
    ResolvedName dir;
    Descriptor temp; // the temporary name's file, when the set's
    TempMark tempMark;
    Descriptor name; // the output's own file, when it holds the set's new take
};

bool sameSet(const TempMark& a, const TempMark& b, std::size_t index)
{
    return a.set == b.set && a.index == index && a.members.size() == b.members.size();
}

enum class Found : std::uint8_t { Ready, Held, Foreign };

// The file under name in the member's folder, kept only when it bears the
// set's mark for this member, and locked.
Found openMarked(const Member& m, const std::string& name, const TempMark& set, std::size_t index, Descriptor& into,
                 TempMark& mark)
{
    into.reset(openExisting(m.dir.dirFd, name));
    if (into.fd < 0) {
        return errno == ENOENT ? Found::Ready : Found::Foreign;
    }
    struct stat st {};
    if (!readMark(into.fd, mark) || !sameSet(mark, set, index) || ::fstat(into.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != runUser()) {
        into.reset(); // not the set's: as if the name held nothing of it
        return Found::Ready;
    }
    if (::flock(into.fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? Found::Held : Found::Foreign;
    }
    if (!stillNamed(m.dir.dirFd, name, into.fd)) {
        return Found::Held; // another run settled it meanwhile: look again
    }
    return Found::Ready;
}

std::string memberText(const MarkedMember& m)
{
    char cwd[PATH_MAX];
    const bool here = ::getcwd(cwd, sizeof cwd) != nullptr && m.dirPath == cwd;
    return "'" + (here ? m.base : m.dirPath + "/" + m.base) + "'";
}

std::string membersText(const TempMark& set)
{
    std::string text;
    for (std::size_t i = 0; i < set.members.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == set.members.size() ? " and " : ", ") + memberText(set.members[i]);
    }
    return text;
}

bool holdsNew(const Member& m) { return m.temp.fd >= 0 && m.tempMark.holds == TempMark::Holds::New; }

Found findMembers(const TempMark& set, std::vector<Member>& members, std::string& detail)
{
    members.clear();
    members.resize(set.members.size());
    for (std::size_t j = 0; j < members.size(); ++j) {
        const MarkedMember& marked = set.members[j];
        Member& m = members[j];
        std::string why;
        struct stat dir {};
        if (!resolveName(marked.dirPath + "/" + marked.base, m.dir, why) || m.dir.base != marked.base ||
            ::fstat(m.dir.dirFd, &dir) != 0 || dir.st_dev != marked.device || dir.st_ino != marked.inode) {
            detail = memberText(marked) + " of the set cannot be found where the set left it";
            return Found::Foreign;
        }
        TempMark nameMark;
        Found found = openMarked(m, marked.temp, set, j, m.temp, m.tempMark);
        if (found == Found::Ready) {
            found = openMarked(m, marked.base, set, j, m.name, nameMark);
        }
        if (found != Found::Ready) {
            detail = memberText(marked) + " of the set cannot be looked into";
            return found;
        }
        if (m.name.fd >= 0 && nameMark.holds != TempMark::Holds::New) {
            m.name.reset(); // an old take back in place, its mark not yet taken off
        }
    }
    return Found::Ready;
}

bool failedTo(std::string& detail, const std::string& what, const MarkedMember& m)
{
    detail = "cannot " + what + " " + memberText(m) + ": " + lastError();
    return false;
}

// Every member moved: the old files go, then the marks of the new ones.
bool finish(std::vector<Member>& members, const TempMark& set, std::string& detail)
{
    for (std::size_t j = 0; j < members.size(); ++j) {
        Member& m = members[j];
        if (m.temp.fd < 0) {
            continue;
        }
        if (::unlinkat(m.dir.dirFd, set.members[j].temp.c_str(), 0) != 0) {
            return failedTo(detail, "remove the old take of", set.members[j]);
        }
        removeMark(m.temp.fd); // where other names keep the old take
    }
    for (const Member& m : members) {
        if (m.name.fd >= 0) {
            removeMark(m.name.fd);
        }
    }
    return true;
}

// A member moved is moved back: its old file exchanged back into place, or
// a new name the set made removed. One whose new take is no longer under
// its name is left as it is, its old take kept under the temporary name.
bool putBackMember(Member& m, const MarkedMember& marked, std::string& detail)
{
    const int dir = m.dir.dirFd;
    if (m.temp.fd < 0) {
        return m.name.fd < 0 || marked.existed || ::unlinkat(dir, marked.base.c_str(), 0) == 0 ||
               failedTo(detail, "remove the new take of", marked);
    }
    if (m.name.fd < 0) {
        detail =
            memberText(marked) + " changed since the set was cut; its old take is kept under '" + marked.temp + "'";
        return false;
    }
    if (::renameat2(dir, marked.temp.c_str(), dir, marked.base.c_str(), RENAME_EXCHANGE) != 0) {
        return failedTo(detail, "put back the old take of", marked);
    }
    removeMark(m.temp.fd);   // the old file, back under its name
    m.temp.reset(m.name.fd); // the new one now holds the temporary name
    m.name.fd = -1;
    m.tempMark.holds = TempMark::Holds::New;
    return true;
}

bool putBack(std::vector<Member>& members, const TempMark& set, std::string& detail)
{
    for (std::size_t j = 0; j < members.size(); ++j) {
        if (!holdsNew(members[j]) && !putBackMember(members[j], set.members[j], detail)) {
            return false;
        }
    }
    for (std::size_t j = 0; j < members.size(); ++j) {
        Member& m = members[j];
        if (m.temp.fd >= 0 && ::unlinkat(m.dir.dirFd, set.members[j].temp.c_str(), 0) != 0) {
            return failedTo(detail, "remove the new take of", set.members[j]);
        }
    }
    return true;
}

Leftover settleSet(const TempMark& set, std::vector<std::string>& notes, std::string& detail)
{
    std::vector<Member> members;
    const Found found = findMembers(set, members, detail);
    if (found != Found::Ready) {
        return found == Found::Held ? Leftover::Held : Leftover::Foreign;
    }
    bool all = true;
    for (const Member& m : members) {
        all = all && !holdsNew(m);
    }
    if (!(all ? finish(members, set, detail) : putBack(members, set, detail))) {
        detail = "a set a killed run cut: " + detail;
        return Leftover::Foreign;
    }
    for (const Member& m : members) {
        ::fsync(m.dir.dirFd);
    }
    notes.push_back(all ? "finished the set an earlier run left unfinished: " + membersText(set) + " hold its new take"
                        : "put back the set an earlier run left cut in the middle of its moves: " + membersText(set) +
                              " hold their old takes again");
    return Leftover::Recovered;
}

} // namespace

Leftover settleLeftover(int dirFd, const std::string& name, std::vector<std::string>& notes, std::string& detail)
{
    Descriptor file;
    file.reset(openExisting(dirFd, name));
    if (file.fd < 0) {
        if (errno == ENOENT) {
            return Leftover::Gone;
        }
        detail = errno == ELOOP ? "a symbolic link" : lastError();
        return errno == EACCES ? Leftover::Unknown : Leftover::Foreign;
    }
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        detail = lastError();
        return errno == EWOULDBLOCK ? Leftover::Held : Leftover::Foreign;
    }
    if (!stillNamed(dirFd, name, file.fd)) {
        return Leftover::Gone; // removed or settled meanwhile
    }
    struct stat st {};
    TempMark mark;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != runUser() || !readMark(file.fd, mark) ||
        mark.members[mark.index].temp != name) {
        detail = "not a file of this tool's";
        return Leftover::Foreign;
    }
    if (mark.members.size() > 1) {
        file.reset(); // the set's members are locked in their order, this one among them
        return settleSet(mark, notes, detail);
    }
    if (mark.holds != TempMark::Holds::New || ::unlinkat(dirFd, name.c_str(), 0) != 0) {
        detail = mark.holds != TempMark::Holds::New ? "not a file of this tool's" : lastError();
        return Leftover::Foreign;
    }
    return Leftover::Removed;
}

} // namespace tokka
