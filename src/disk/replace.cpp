// Replacing a run's outputs on the disk, all or nothing.
//
// A regular file is never written in place. Each is first written whole to
// a temporary file beside it, with the old file's owner, group, mode, ACL and
// extended attributes, flushed, and given its temporary name (".NAME.tokka":
// the output's lock as well; temp_file.cpp). Fifos, devices and inherited
// descriptors are then written through. Only then are the temporary files
// moved over their names: one output by one rename; a set of several by
// exchanges, each old file marked and kept under the temporary name until
// every move is made, so that a move that fails puts back the ones already
// made, and a set a kill cuts is put back or finished by the next run
// (leftovers.cpp).
//
// Runs at once on the same outputs take the temporary names in one order
// and wait for each other, never longer than kWaitSeconds; no lock is taken
// on a directory, and nothing in a directory is read but the names used.
#include "disk/replace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/prepare.h"
#include "disk/target.h"
#include "disk/temp_file.h"
#include "disk/temps.h"
#include "disk/write_through.h"

namespace tokka {

namespace {

// The old file locked, so that while the set commits no other run takes
// the temporary name that holds it for a killed run's leftover. The file
// opened when the run began may have been replaced by another run's since,
// before this one took the temporary name: the one now under the name is locked.
bool lockOldFile(Target& t, Wait& wait, std::string& why)
{
    for (;;) {
        if (::flock(t.oldLock, LOCK_SH | LOCK_NB) == 0) {
            struct stat open {};
            struct stat named {};
            if (::fstat(t.oldLock, &open) == 0 &&
                ::fstatat(t.where.dirFd, t.where.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                open.st_ino == named.st_ino && open.st_dev == named.st_dev) {
                return true;
            }
            ::close(t.oldLock);
            t.oldLock = openOld(t);
            if (t.oldLock < 0) {
                // Gone: the move makes the name anew, with nothing to hold.
                return errno == ENOENT || failWith(why, errno);
            }
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return failWith(why, errno);
        }
        if (!pauseFor(wait, "'" + t.file->name + "', which another process holds locked", why)) {
            return false;
        }
    }
}

// Moves the temporary file over the name. In a set, an existing file is
// exchanged with it, so that it can be put back until every move is made.
bool moveIntoPlace(Target& t, bool undoable, std::string& why)
{
    const int dirFd = t.where.dirFd;
    const char* const temp = t.temp.c_str();
    const char* const base = t.where.base.c_str();
    if (undoable) {
        // Where the name is new, or became new meanwhile, there is nothing
        // to exchange; where it was made meanwhile, there is.
        for (int tries = 0; tries < 2; ++tries) {
            const bool exchange = t.where.exists == (tries == 0);
            if (::renameat2(dirFd, temp, dirFd, base, exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0) {
                t.exchanged = exchange;
                t.created = !exchange;
                t.hasTemp = exchange;
                return true;
            }
            if (errno != (exchange ? ENOENT : EEXIST)) {
                break;
            }
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return failWith(why, errno);
        }
        // A file system without exchange: an ordinary replace, which cannot be undone.
    }
    if (::renameat(dirFd, temp, dirFd, base) != 0) {
        return failWith(why, errno);
    }
    t.hasTemp = false;
    return true;
}

void putBack(Target& t, ReplaceReport& report)
{
    const int dirFd = t.where.dirFd;
    if (t.exchanged && ::renameat2(dirFd, t.temp.c_str(), dirFd, t.where.base.c_str(), RENAME_EXCHANGE) != 0) {
        t.hasTemp = false; // the old bytes stay under the temporary name, not lost
        report.failures.push_back("cannot put back the old take of '" + t.file->name + "': " + lastError() +
                                  "; it is kept under '" + t.temp + "'");
    } else if (t.oldMarked) {
        removeMark(t.oldLock); // back under its name, or never moved
    }
    t.exchanged = false;
    if (t.created) {
        ::unlinkat(dirFd, t.where.base.c_str(), 0);
        t.created = false;
    }
}

// Marks each old file a set will move out of the way, so that a kill in
// the middle of the moves leaves them for the next run to put back.
bool markOldFiles(Replace& r, std::string& why)
{
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        Target& t = r.targets[i];
        if (t.oldLock >= 0 && t.marked) {
            t.oldMarked = setMark(t.oldLock, r.markOf(i, TempMark::Holds::Old));
            r.check(i, t.oldMarked || failWith(why, errno));
        }
    }
    return r.ok();
}

// Every name holds its old bytes or its whole new file once this returns.
void commit(Replace& r, std::string& why)
{
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        Target& t = r.targets[i];
        if (t.oldLock >= 0) {
            r.check(i, lockOldFile(t, r.wait, why));
        }
    }
    if (markOldFiles(r, why)) {
        // The last moment a signal can end the run with nothing changed.
        r.wait.signal = takeEndingSignal();
        if (r.wait.signal != 0) {
            why = "ended by a signal";
            r.failed = 0;
        }
    }
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        if (r.targets[i].kind == WriteKind::Rename) {
            r.check(i, moveIntoPlace(r.targets[i], r.inSet(), why));
        }
    }
    for (std::size_t i = r.count; !r.ok() && i-- > 0;) {
        putBack(r.targets[i], *r.report);
    }
}

void closeAll(Target& t)
{
    for (int* fd : {&t.fd, &t.tempLock, &t.oldLock}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// Once every file is in place: the old files of a set go, then the marks of
// the new ones, and the folders are flushed, so that the new names survive
// a power cut. What fails here is told, naming what it leaves.
void afterCommit(Replace& r)
{
    bool removed = true;
    for (std::size_t i = 0; i < r.count; ++i) {
        Target& t = r.targets[i];
        if (!t.exchanged) {
            continue;
        }
        if (::unlinkat(t.where.dirFd, t.temp.c_str(), 0) != 0) {
            removed = false;
            r.report->failures.push_back("cannot remove '" + t.temp + "', which holds the old take of '" +
                                         t.file->name + "': " + lastError() + "; remove it by hand");
        } else if (t.oldMarked && t.where.st.st_nlink > 1) {
            removeMark(t.oldLock); // its other names keep the old take, unmarked
        }
        t.hasTemp = false;
    }
    for (std::size_t i = 0; i < r.count && removed; ++i) {
        if (r.targets[i].marked) {
            removeMark(r.targets[i].tempLock);
        }
    }
    for (std::size_t i = 0; i < r.count; ++i) {
        const Target& t = r.targets[i];
        bool flushed = false;
        for (std::size_t j = 0; j < i; ++j) {
            flushed = flushed || (r.targets[j].kind == WriteKind::Rename && sameFolder(t, r.targets[j]));
        }
        if (t.kind == WriteKind::Rename && !flushed && !flushFolder(t.where.dirFd)) {
            r.report->failures.push_back("cannot flush the folder of '" + t.file->name +
                                         "' to the disk: " + lastError() + "; a power cut now may lose the new name");
        }
    }
}

// Removes what is left of the temporary names, which after a failure hold
// the new files, and lets every descriptor go; the locks go with them.
void release(Replace& r)
{
    for (std::size_t i = 0; i < r.count; ++i) {
        Target& t = r.targets[i];
        if (t.hasTemp) {
            ::unlinkat(t.where.dirFd, t.temp.c_str(), 0);
            t.hasTemp = false;
        }
        closeAll(t);
    }
}

// Everything before the commit: the temporary files written and given
// their names, then the fifos, devices and descriptors written through.
void writeEverything(Replace& r, std::string& why)
{
    const std::array<std::size_t, kMaxOutputs> order = takingOrder(r);
    for (std::size_t k = 0; k < r.count && r.ok(); ++k) {
        const std::size_t i = order[k];
        if (r.targets[i].kind == WriteKind::Rename) {
            r.check(i, writeAnonymousTemp(r.targets[i], r.markOf(i, TempMark::Holds::New), why));
        }
    }
    // Leftovers in the way are settled only now, with this run's own files complete.
    for (std::size_t k = 0; k < r.count && r.ok(); ++k) {
        const std::size_t i = order[k];
        if (r.targets[i].kind == WriteKind::Rename) {
            r.check(i, takeTempName(r.targets[i], r.markOf(i, TempMark::Holds::New), r.wait, r.report->notes, why));
        }
    }
    // Opened only now: with the temporary names taken, no other run can
    // replace these files before this one's commit.
    for (std::size_t i = 0; i < r.count && r.ok() && r.inSet(); ++i) {
        Target& t = r.targets[i];
        if (t.kind == WriteKind::Rename && t.where.exists) {
            r.check(i, mayReplace(t, true, why));
        }
    }
    for (std::size_t i = 0; i < r.count && r.ok(); ++i) {
        const Target& t = r.targets[i];
        if (t.kind == WriteKind::Device) {
            r.check(i,
                    writeDevice(t.where.dirFd, t.where.base, t.file->name, t.file->bytes, t.file->count, r.wait, why));
        } else if (t.kind == WriteKind::Descriptor) {
            r.check(i, writeDescriptor(t.descriptor, t.file->bytes, t.file->count, r.wait, why));
        }
    }
}

std::string otherNames(const Target& t)
{
    const nlink_t others = t.where.st.st_nlink - 1;
    return "'" + t.file->name + "' had " + std::to_string(others) +
           (others == 1 ? " other name (a hard link), which keeps" : " other names (hard links), which keep") +
           " the old take";
}

} // namespace

// Whatever ends the replace, an exception among them, leaves no temporary file.
Replace::~Replace() { release(*this); }

bool replaceOnDisk(const std::vector<OutputFile>& files, ReplaceReport& report, std::string& failedName,
                   std::string& why)
{
    if (files.size() > kMaxOutputs) {
        why = "too many output files";
        return false;
    }
    Replace r;
    r.count = r.failed = files.size();
    r.wait.tell = report.waiting;
    r.report = &report;
    r.mark.set = newSetName();
    prepareAll(r, files, why);
    if (r.ok()) {
        // Held from the first temporary file on, and taken where the run can clean up.
        SignalsHeld endingSignalsHeld;
        writeEverything(r, why);
        if (r.ok()) {
            commit(r, why);
        }
        if (r.ok()) {
            // The files are in place: running short of memory now changes none back.
            try {
                afterCommit(r);
            } catch (const std::bad_alloc&) {
                report.outOfMemory = true;
            }
        }
        release(r);
        if (r.wait.signal != 0) {
            endingSignalsHeld.endAs(r.wait.signal);
        }
    }
    if (!r.ok()) {
        failedName = files[r.failed].name;
        return false;
    }
    try {
        for (std::size_t i = 0; i < r.count; ++i) {
            const Target& t = r.targets[i];
            if (t.kind == WriteKind::Rename && t.where.exists && t.where.st.st_nlink > 1) {
                report.notes.push_back(otherNames(t));
            }
        }
    } catch (const std::bad_alloc&) {
        report.outOfMemory = true;
    }
    return true;
}

} // namespace tokka
