// Replacing files through the real binary where a run fails, is killed, or
// runs beside others: every name ends with its old bytes or one run's whole
// new take, attributes and links kept, and no temporary file left for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "detail_line.h"
#include "prompts.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;

const std::string kGroove = "A kick snare hats\n"
                            "5,0,0,4,0,0,0,0,0,0,0,0\n0,0,0,4,0,0,0,0,0,0,0,0\n"
                            "0,7,0,4,0,0,0,0,0,0,0,0\n0,0,0,4,0,0,0,0,0,0,0,0\n";

std::string repeated(const std::string& line, std::size_t times)
{
    std::string s;
    for (std::size_t i = 0; i < times; ++i) {
        s += line;
    }
    return s;
}

// Rounds of the tests that run the binary several times at once; more with
// TOKKA_CONCURRENT_ROUNDS.
int concurrentRounds(int usual)
{
    const char* asked = std::getenv("TOKKA_CONCURRENT_ROUNDS");
    return asked != nullptr ? std::max(1, std::atoi(asked)) : usual;
}

// A run of the dynamic build killed by SIGKILL just before the n-th call
// that changes a file, as a power cut would end it there.
ProcessSpec killedAt(ProcessSpec s, int n)
{
    s.preloadable = true;
    s.env.push_back(std::string("LD_PRELOAD=") + TOKKA_FAULT_SHIM);
    s.env.push_back("TOKKA_KILL_AT=" + std::to_string(n));
    if (sanitizedBuild()) {
        s.env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
    }
    return s;
}

class Replace : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(at("p.txt"), kGroove);
        writeFile(at("big.txt"), repeated("9,9,9,9,9,9,9,9,9,9,9,9\n", 2000));
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    ProcessSpec spec(const std::string& answers, std::vector<std::string> args = {}) const
    {
        ProcessSpec s;
        s.dir = dir;
        s.input = answers;
        s.args = std::move(args);
        return s;
    }
    // A take of the groove made apart, to compare the files of others with.
    Bytes take(const std::string& pattern, const std::string& seed)
    {
        const ProcessResult r = runProcess(spec(pattern + " 0 take.mid 0 1 160", {"-q", "--seed", seed}));
        EXPECT_EQ(r.status, 0) << r.err;
        Bytes bytes = readBytes(at("take.mid"));
        std::filesystem::remove(at("take.mid"));
        return bytes;
    }
    void expectNoTemporaryFile() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            EXPECT_FALSE(isTemporaryName(entry.path().filename().string())) << "left: " << entry.path();
        }
    }
    void expectNoTemporaryFileBut(const std::set<std::string>& kept) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(!isTemporaryName(name) || kept.count(name) != 0) << "left: " << entry.path();
        }
    }
    // The set cut again by a kill before call cut, then the run of one of
    // its files killed before each call in turn while it settles the set:
    // every file stays whole, and the next run of that file leaves the rest
    // of the set all old or all new.
    void settleUnderKills(const ProcessSpec& set, const ProcessSpec& one, int cut, const std::vector<Bytes>& oldSet,
                          const std::vector<Bytes>& newSet, const Bytes& alone) const
    {
        const char* const names[] = {"k.mid", "s.mid", "o.mid"};
        for (int n = 1;; ++n) {
            SCOPED_TRACE("settling killed before call " + std::to_string(n));
            for (std::size_t i = 0; i < 3; ++i) {
                writeFile(at(names[i]), std::string(oldSet[i].begin(), oldSet[i].end()));
            }
            ASSERT_NE(runProcess(killedAt(set, cut)).signal, 0);
            if (runProcess(killedAt(one, n)).signal == 0) {
                std::printf("settling a set cut before call %d: %d kill points, each settled by the next run\n", cut,
                            n - 1);
                return;
            }
            const Bytes kick = readBytes(at("k.mid"));
            ASSERT_TRUE(kick == oldSet[0] || kick == newSet[0] || kick == alone) << "k.mid is no take whole";
            const ProcessResult next = runProcess(one);
            ASSERT_EQ(next.status, 0) << next.err;
            const Bytes s = readBytes(at("s.mid"));
            const Bytes o = readBytes(at("o.mid"));
            EXPECT_TRUE((s == oldSet[1] && o == oldSet[2]) || (s == newSet[1] && o == newSet[2]))
                << "the rest of the set is mixed";
            ASSERT_EQ(runProcess(set).status, 0);
            expectNoTemporaryFile();
        }
    }
    void SetUpPreset() const { writeFile(at("TOKKA1.DAT"), "3,20,10,22,8,26,6,0,0,0\n"); }
    TempDir temp;
    const std::string dir = temp.path;
};

void writeBytes(const std::string& path, const Bytes& bytes)
{
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

ProcessSpec withFault(ProcessSpec s, const char* fault)
{
    s.preloadable = true;
    s.env.push_back(std::string("LD_PRELOAD=") + TOKKA_FAULT_SHIM);
    s.env.push_back(std::string("TOKKA_FAULT=") + fault);
    if (sanitizedBuild()) {
        s.env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
    }
    return s;
}

// A file with a second name keeps its old bytes under both names when the
// replace fails, whether the failure is known before the first byte or
// comes with it.
TEST_F(Replace, AFailedReplaceLeavesAHardLinkedFileAsItWas)
{
    SetUpPreset();
    // Longer than the new take: the tail its length cuts off must come back too.
    Bytes old = take("big.txt", "1");
    ASSERT_GT(old.size(), 1000u);
    old.insert(old.end(), 700, 0x5A);
    const struct {
        const char* name;
        std::size_t fileSizeLimit;
        const char* fault;
        const char* mentions;
    } cases[] = {
        {"a file-size limit below the new take", 300, nullptr, "File too large"},
        {"the write itself fails", 0, "write EIO 1", "Input/output error"},
        {"the flush after it fails", 0, "sync EIO 1", "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(at("x.mid"), old);
        std::filesystem::remove(at("x-backup.mid"));
        ASSERT_EQ(::link(at("x.mid").c_str(), at("x-backup.mid").c_str()), 0);
        ProcessSpec s = spec("big.txt 0 x.mid 0 1 120", {"--seed", "2"});
        s.fileSizeLimit = c.fileSizeLimit;
        if (c.fault != nullptr) {
            s = withFault(s, c.fault);
        }
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(isDetailLine(r.err));
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_BYTES(readBytes(at("x.mid")), old);
        EXPECT_BYTES(readBytes(at("x-backup.mid")), old);
        expectNoTemporaryFile();
    }
}

// A 4-mic set changes together or not at all, a hard-linked file in it
// too: a move that fails puts back the ones already made.
TEST_F(Replace, AFourMicSetWithAHardLinkedFileIsAllOrNothing)
{
    const struct {
        const char* fault;
        const char* mentions;
    } cases[] = {
        {"rename EACCES 1", "Permission denied"},      // a move fails before anything else changed
        {"rename EACCES 2", "Permission denied"},      // the second move fails: the first is put back
        {"rename EIO 3", "Input/output error"},        // the last move fails: both others are put back
        {"write ENOSPC 3", "No space left on device"}, // the third temporary file cannot be written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        for (const char* name : {"k.mid", "s.mid", "o.mid"}) {
            writeFile(at(name), std::string("old ") + name);
        }
        std::filesystem::remove(at("k-link.mid"));
        ASSERT_EQ(::link(at("k.mid").c_str(), at("k-link.mid").c_str()), 0);
        const ProcessResult r = runProcess(withFault(spec("p.txt 1 k.mid s.mid o.mid 0 0 120"), c.fault));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, kFourMicHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        for (const char* name : {"k.mid", "k-link.mid", "s.mid", "o.mid"}) {
            const std::string expected = std::string("old ") + (name[1] == '-' ? "k.mid" : name);
            EXPECT_EQ(readFile(at(name)), expected) << name;
        }
        expectNoTemporaryFile();
    }
}

// A replaced file keeps its ACL and its extended attributes, and with them
// the group bits the ACL's mask gives.
TEST_F(Replace, AnAclAndExtendedAttributesAreKept)
{
    writeFile(at("acl.mid"), "old");
    ASSERT_EQ(::chmod(at("acl.mid").c_str(), 0640), 0);
    // user::rw- user:65534:rw- group::r-- mask::rw- other::---, as the kernel stores it.
    const unsigned char acl[] = {2,    0, 0, 0,                          // version
                                 1,    0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // user::rw-
                                 2,    0, 6, 0, 0xFE, 0xFF, 0,    0,     // user:65534:rw-
                                 4,    0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // group::r--
                                 0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // mask::rw-
                                 0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; // other::---
    if (::setxattr(at("acl.mid").c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0 ||
        ::setxattr(at("acl.mid").c_str(), "user.take", "first", 5, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no ACL or user attributes: " << std::strerror(errno);
    }
    struct stat before {};
    ASSERT_EQ(::stat(at("acl.mid").c_str(), &before), 0);
    const ProcessResult r = runProcess(spec("p.txt 0 acl.mid 0 0 120"));
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat after {};
    ASSERT_EQ(::stat(at("acl.mid").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced through a temporary file";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "the group bits show the mask";
    unsigned char kept[64] = {};
    const ssize_t aclSize = ::getxattr(at("acl.mid").c_str(), "system.posix_acl_access", kept, sizeof kept);
    ASSERT_EQ(aclSize, static_cast<ssize_t>(sizeof acl));
    EXPECT_TRUE(std::equal(acl, acl + sizeof acl, kept));
    char value[16] = {};
    EXPECT_EQ(::getxattr(at("acl.mid").c_str(), "user.take", value, sizeof value), 5);
    EXPECT_EQ(std::string(value), "first");
    const Bytes bytes = readBytes(at("acl.mid"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd");
}

// A new file gets what open(2) with mode 0666 gives in its folder: the
// umask, or the folder's default ACL, so that a collaborator the folder
// names keeps write access.
TEST_F(Replace, ANewFileGetsWhatItsFolderGivesNewFiles)
{
    ASSERT_EQ(::mkdir(at("shared").c_str(), 0775), 0);
    // user::rwx user:65534:rwx group::r-x mask::rwx other::r-x, as a default ACL.
    const unsigned char acl[] = {2,    0, 0, 0,                          // version
                                 1,    0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // user::rwx
                                 2,    0, 7, 0, 0xFE, 0xFF, 0,    0,     // user:65534:rwx
                                 4,    0, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // group::r-x
                                 0x10, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // mask::rwx
                                 0x20, 0, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF}; // other::r-x
    if (::setxattr(at("shared").c_str(), "system.posix_acl_default", acl, sizeof acl, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no ACL: " << std::strerror(errno);
    }
    const mode_t oldMask = ::umask(027);
    for (const char* folder : {"shared", "."}) {
        SCOPED_TRACE(folder);
        const std::string made = at(std::string(folder) + "/made-by-open");
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
        const std::string name = std::string(folder) + "/new.mid";
        const ProcessResult r = runProcess(spec("p.txt 0 " + name + " 0 0 120"));
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat expected {};
        struct stat got {};
        ASSERT_EQ(::stat(made.c_str(), &expected), 0);
        ASSERT_EQ(::stat(at(name).c_str(), &got), 0);
        EXPECT_EQ(got.st_mode & 07777, expected.st_mode & 07777);
        unsigned char wanted[64] = {};
        unsigned char kept[64] = {};
        const ssize_t wantedSize = ::getxattr(made.c_str(), "system.posix_acl_access", wanted, sizeof wanted);
        const ssize_t keptSize = ::getxattr(at(name).c_str(), "system.posix_acl_access", kept, sizeof kept);
        EXPECT_EQ(keptSize, wantedSize);
        EXPECT_TRUE(std::equal(wanted, wanted + std::max<ssize_t>(wantedSize, 0), kept));
    }
    ::umask(oldMask);
}

// Waits until the binary has made n temporary files in dir.
bool temporaryFilesAppear(const std::string& dir, int n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int found = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            found += isTemporaryName(entry.path().filename().string()) ? 1 : 0;
        }
        if (found >= n) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Every signal that would end the run while it waits on a fifo (the
// overhead output, nobody reading it, with the kick and snare files ready
// beside their names) removes its temporary files first; the old files stay
// as they were. Those that end a process with a core count too, sent by kill.
TEST_F(Replace, EverySignalThatEndsARunRemovesItsTemporaryFiles)
{
    ASSERT_EQ(::mkfifo(at("o.fifo").c_str(), 0600), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                             SIGRTMIN + 2, SIGABRT, SIGSEGV, SIGBUS, SIGSYS, SIGTRAP, SIGILL, SIGFPE}) {
        SCOPED_TRACE(strsignal(signal));
        writeFile(at("k.mid"), "old kick");
        writeFile(at("s.mid"), "old snare");
        ProcessSpec s = spec("p.txt 1 k.mid s.mid o.fifo 0 0 120");
        if (sanitizedBuild()) {
            // The sanitizers take these signals as faults of their own to report.
            s.env.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
            s.env.emplace_back("UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
        }
        bool waited = false;
        s.whileRunning = [&](int pid) {
            waited = temporaryFilesAppear(dir, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(pid, signal);
        };
        const ProcessResult r = runProcess(s);
        EXPECT_TRUE(waited) << "the run never reached the fifo";
        EXPECT_EQ(r.signal, signal) << r.err;
        EXPECT_EQ(readFile(at("k.mid")), "old kick");
        EXPECT_EQ(readFile(at("s.mid")), "old snare");
        expectNoTemporaryFile();
    }
}

// A fifo whose reader takes a little and leaves: the write fails as on a
// full disk, with a message, and nothing is replaced.
TEST_F(Replace, AReaderThatLeavesIsAWriteError)
{
    ASSERT_EQ(::mkfifo(at("o.fifo").c_str(), 0600), 0);
    writeFile(at("k.mid"), "old kick");
    writeFile(at("s.mid"), "old snare");
    ProcessSpec s = spec("big.txt 1 k.mid s.mid o.fifo 0 0 120");
    std::thread reader([this] {
        const int fd = ::open(at("o.fifo").c_str(), O_RDONLY);
        char head[100];
        EXPECT_EQ(::read(fd, head, sizeof head), static_cast<ssize_t>(sizeof head));
        ::close(fd);
    });
    const ProcessResult r = runProcess(s);
    reader.join();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kFourMicHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
    EXPECT_TRUE(isDetailLine(r.err));
    EXPECT_NE(r.err.find("cannot write 'o.fifo': Broken pipe"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(at("k.mid")), "old kick");
    EXPECT_EQ(readFile(at("s.mid")), "old snare");
    expectNoTemporaryFile();
}

// What a kill leaves is found by its name, the output's own with a dot
// before and ".tokka" after, and removed by the next run that writes that
// output only when it bears this tool's mark: a killed run's take not yet
// moved in. A file of the user's under that name, whatever it holds (empty,
// a MIDI file, text, a link), is named and kept, and no other name is ever
// touched.
TEST_F(Replace, TheNextRunOfAnOutputRemovesOnlyWhatAKilledRunLeft)
{
    SetUpPreset();
    const Bytes midi = take("p.txt", "3");
    const struct {
        const char* name;
        std::string left;
    } cases[] = {
        {"an empty file", ""},
        {"a MIDI file of the user's", std::string(midi.begin(), midi.end())},
        {"a file that is no MIDI", "notes of mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(at("out.mid"), "old");
        writeFile(at(".out.mid.tokka"), c.left);
        const ProcessResult r = runProcess(spec("p.txt 0 out.mid 0 0 120"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kSingleFileHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
        EXPECT_NE(r.err.find("'.out.mid.tokka' is in the way, and is not a file this run may remove"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(at(".out.mid.tokka")), c.left);
        EXPECT_EQ(readFile(at("out.mid")), "old");
        std::filesystem::remove(at(".out.mid.tokka"));
    }
    {
        SCOPED_TRACE("a symbolic link in its place is not followed, nor removed");
        ASSERT_EQ(::symlink("p.txt", at(".out.mid.tokka").c_str()), 0);
        const ProcessResult r = runProcess(spec("p.txt 0 out.mid 0 0 120"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("'.out.mid.tokka' is in the way"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(at("p.txt")), kGroove);
        EXPECT_TRUE(std::filesystem::is_symlink(at(".out.mid.tokka")));
        std::filesystem::remove(at(".out.mid.tokka"));
    }
    {
        SCOPED_TRACE("a killed run's take, never moved in");
        writeFile(at(".other.mid.tokka"), "");
        writeFile(at(".tokka-Killed01"), "");
        int n = 1;
        for (; n < 200; ++n) {
            writeFile(at("out.mid"), "old");
            runProcess(killedAt(spec("p.txt 0 out.mid 0 0 120"), n));
            if (std::filesystem::exists(at(".out.mid.tokka"))) {
                break;
            }
        }
        ASSERT_LT(n, 200) << "no kill left the take under its temporary name";
        EXPECT_EQ(readFile(at("out.mid")), "old");
        const ProcessResult r = runProcess(spec("p.txt 0 out.mid 0 0 120"));
        EXPECT_EQ(r.status, 0) << r.err;
        std::string error;
        EXPECT_TRUE(checkTrackInvariants(readBytes(at("out.mid")), error)) << error;
        EXPECT_TRUE(std::filesystem::exists(at(".other.mid.tokka")));
        EXPECT_TRUE(std::filesystem::exists(at(".tokka-Killed01")));
        EXPECT_EQ(readFile(at("p.txt")), kGroove);
        expectNoTemporaryFileBut({".other.mid.tokka"});
    }
}

// A live run's temporary name is waited for, with a line after about a
// second, and never longer than ten seconds; a signal ends the wait as it
// ends the run. A lock another process holds on the folder delays nothing.
// What is timed is what the run says and what its own clock bounds: a
// loaded machine may start it late and run it slowly.
TEST_F(Replace, AWaitForAnotherRunIsBoundedAndCanBeEnded)
{
    SetUpPreset();
    writeFile(at("out.mid"), "old");
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    {
        SCOPED_TRACE("a folder locked by an unrelated process");
        const ProcessResult r = runProcess(spec("p.txt 0 out.mid 0 0 120", {"-q"}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << "it waited";
    }
    ::close(folder);
    writeFile(at("out.mid"), "old");
    writeFile(at(".out.mid.tokka"), "");
    const int held = ::open(at(".out.mid.tokka").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        SCOPED_TRACE("held for longer than the bound");
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult r = runProcess(spec("p.txt 0 out.mid 0 0 120"));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kSingleFileHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
        EXPECT_NE(r.err.find("tokka: waiting for '.out.mid.tokka', which another run holds\n"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("waited 10 s"), std::string::npos) << r.err;
        EXPECT_GE(took, std::chrono::milliseconds(9900));
        EXPECT_EQ(readFile(at("out.mid")), "old");
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        ProcessSpec s = spec("p.txt 1 k.mid s.mid out.mid 0 0 120");
        s.whileRunning = [&](int pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid, signal);
        };
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.signal, signal) << r.err;
        EXPECT_EQ(readFile(at("out.mid")), "old");
        EXPECT_FALSE(std::filesystem::exists(at("k.mid")));
        EXPECT_FALSE(std::filesystem::exists(at(".k.mid.tokka")));
        EXPECT_FALSE(std::filesystem::exists(at(".s.mid.tokka")));
    }
    {
        SCOPED_TRACE("released within the bound");
        ProcessSpec s = spec("p.txt 0 out.mid 0 0 120", {"-q"});
        s.whileRunningErr = [&](int, const std::string& err) {
            EXPECT_TRUE(waitForText(err, "tokka: waiting for"));
            ::close(held);
            std::filesystem::remove(at(".out.mid.tokka"));
        };
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("tokka: waiting for"), std::string::npos) << r.err;
        std::string error;
        EXPECT_TRUE(checkTrackInvariants(readBytes(at("out.mid")), error)) << error;
    }
    expectNoTemporaryFile();
}

// A name for an open descriptor is written through that descriptor as it
// was opened: /dev/stdout on a pipe carries the prompts and then the take,
// /dev/fd/3 with 3>&1 >/dev/null the take alone, and a log opened to append
// keeps what it held and is never renamed over.
TEST_F(Replace, ADescriptorNameIsWrittenThroughItsDescriptor)
{
    const std::string prompts = kSingleFileHead + kAskTempo;
    std::string error;
    {
        SCOPED_TRACE("/dev/stdout on a pipe");
        ProcessSpec s = spec("p.txt 0 /dev/stdout 0 0 120", {"-q", "--seed", "5"});
        s.stdoutPipe = true;
        const ProcessResult r = runProcess(s);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.substr(0, prompts.size()), prompts);
        EXPECT_TRUE(checkTrackInvariants(
            Bytes(r.out.begin() + static_cast<std::ptrdiff_t>(prompts.size()), r.out.end()), error))
            << error;
    }
    {
        SCOPED_TRACE("/dev/fd/3 with 3>&1 >/dev/null: the take alone");
        ProcessSpec s = spec("p.txt 0 /dev/fd/3 0 0 120", {"-q", "--seed", "5"});
        s.stdoutPipe = true;
        s.pipeOnFd3 = true;
        const ProcessResult r = runProcess(s);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(checkTrackInvariants(Bytes(r.out.begin(), r.out.end()), error)) << error;
    }
    // By identity, whatever the spelling: the log itself by its name, too.
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "/dev//stdout", "/dev/./stdout", "log"}) {
        SCOPED_TRACE(std::string(name) + " on a log opened with >>");
        writeFile(at("log"), "earlier\n");
        struct stat before {};
        ASSERT_EQ(::stat(at("log").c_str(), &before), 0);
        ProcessSpec s = spec(std::string("p.txt 0 ") + name + " 0 0 120", {"-q", "--seed", "5"});
        s.stdoutPath = at("log");
        s.stdoutAppends = true;
        const ProcessResult r = runProcess(s);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = readFile(at("log")).value_or("");
        const std::string head = "earlier\n" + prompts;
        ASSERT_EQ(log.substr(0, head.size()), head);
        EXPECT_TRUE(
            checkTrackInvariants(Bytes(log.begin() + static_cast<std::ptrdiff_t>(head.size()), log.end()), error))
            << error;
        struct stat after {};
        ASSERT_EQ(::stat(at("log").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    {
        SCOPED_TRACE("--humanise -: standard input read where it stands, not opened again from its start");
        ASSERT_EQ(runProcess(spec("p.txt 0 song.mid 0 0 120", {"-q"})).status, 0);
        writeFile(at("skipped"), "junk!" + readFile(at("song.mid")).value_or(""));
        ProcessSpec s;
        s.dir = dir;
        s.binary = "/bin/sh";
        s.args = {"-c", std::string("dd bs=1 count=5 of=/dev/null 2>/dev/null; exec '") + builtBinary() +
                            "' --humanise - -o out.mid -q --seed 3"};
        s.stdinPath = at("skipped");
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(checkTrackInvariants(readBytes(at("out.mid")), error)) << error;
    }
    {
        SCOPED_TRACE("a descriptor that is not open");
        const ProcessResult r = runProcess(spec("p.txt 0 /dev/fd/7 0 0 120"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, prompts + "ERROR!! CAN'T WRITE FILE!");
        EXPECT_NE(r.err.find("cannot write '/dev/fd/7': Bad file descriptor"), std::string::npos) << r.err;
    }
    {
        SCOPED_TRACE("/dev/null for every output");
        const ProcessResult r = runProcess(spec("p.txt 1 /dev/null /dev/null /dev/null 0 0 120"));
        EXPECT_EQ(r.status, 0) << r.err;
    }
    expectNoTemporaryFile();
}

// A file that no one may write is refused, whoever runs the tool: root too.
TEST_F(Replace, AFileWithNoWriteBitIsRefused)
{
    writeFile(at("ro.mid"), "read only");
    ASSERT_EQ(::chmod(at("ro.mid").c_str(), 0444), 0);
    const ProcessResult r = runProcess(spec("p.txt 0 ro.mid 0 0 120"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kSingleFileHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
    EXPECT_NE(r.err.find("cannot write 'ro.mid': Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(at("ro.mid")), "read only");
}

// At every address-space limit from the least a run starts with upwards,
// in steps of 64 KB, a run ends with its files written, or with the
// out-of-memory message, exit status 1 and nothing replaced; never with a
// signal. The memory the message and the undo need is held from the start.
TEST_F(Replace, AtEveryAddressSpaceLimitARunEndsWithItsFilesOrTheMessage)
{
    if (sanitizedBuild()) {
        GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limits";
    }
    constexpr std::size_t kStep = 64 << 10;
    ProcessSpec version = spec("", {"--version"});
    std::size_t limit = std::size_t{1} << 20;
    for (version.memoryLimit = limit; runProcess(version).status != 0; version.memoryLimit = limit) {
        limit += kStep;
        ASSERT_LT(limit, std::size_t{64} << 20) << "the binary never starts";
    }
    const std::size_t start = limit;
    writeFile(at("song.mid"), readFile(TOKKA_SOURCE_DIR "/examples/played.midi").value_or(""));
    const std::vector<ProcessSpec> runs = {
        spec("big.txt 0 out.mid 0 0 120", {"--seed", "1"}),
        spec("big.txt 1 k.mid s.mid out.mid 0 0 120", {"--seed", "1"}),
        spec("", {"--humanise", "song.mid", "-o", "out.mid", "--seed", "1"}),
        spec("", {"--humanise", "song.mid", "--4-mic", "k.mid", "s.mid", "out.mid", "--seed", "1"}),
        spec("", {"--humanise", "big.txt", "--4-mic", "k.mid", "s.mid", "out.mid", "--seed", "1"}),
    };
    for (const ProcessSpec& run : runs) {
        SCOPED_TRACE(run.input + run.args[0] + " " + run.args[1]);
        ASSERT_EQ(runProcess(run).status, 0);
        const Bytes whole = readBytes(at("out.mid")); // as a run with room to spare writes it
        int messages = 0;
        bool wrote = false;
        for (limit = start; !wrote && limit < start + (std::size_t{16} << 20); limit += kStep) {
            SCOPED_TRACE(std::to_string(limit >> 10) + " KB");
            writeFile(at("out.mid"), "old");
            ProcessSpec s = run;
            s.memoryLimit = limit;
            const ProcessResult r = runProcess(s);
            ASSERT_EQ(r.signal, 0) << r.err;
            ASSERT_TRUE(r.status == 0 || r.status == 1 || r.status == 3) << r.err;
            if (r.status == 3) {
                // Short of memory once the files were in place: they are whole, and it says so.
                EXPECT_NE(r.err.find("tokka: the files were written, but not enough memory was left to say more"),
                          std::string::npos)
                    << r.err;
                EXPECT_BYTES(readBytes(at("out.mid")), whole);
            } else if (r.status == 1) {
                ++messages;
                EXPECT_NE(r.err.find("tokka: not enough memory for the run; no file was changed"), std::string::npos)
                    << r.err;
                EXPECT_EQ(readFile(at("out.mid")), "old");
            } else {
                wrote = true;
                EXPECT_BYTES(readBytes(at("out.mid")), whole);
            }
            expectNoTemporaryFile();
        }
        EXPECT_TRUE(wrote);
        EXPECT_GT(messages, 0) << "no limit was too small for the run";
    }
}

// A hard-linked file is replaced by a rename like any other, in memory
// that does not grow with its size: its other names keep the old take, and
// a line says so.
TEST_F(Replace, AHardLinkedFileOfAnySizeIsReplacedByARename)
{
    if (sanitizedBuild()) {
        GTEST_SKIP() << "the sanitizers' runtime needs more address space than the limit";
    }
    const std::string old(std::size_t{64} << 20, 'x');
    writeFile(at("x.mid"), old);
    ASSERT_EQ(::link(at("x.mid").c_str(), at("x-backup.mid").c_str()), 0);
    ASSERT_EQ(::link(at("x.mid").c_str(), at("x-other.mid").c_str()), 0);
    ProcessSpec s = spec("p.txt 1 k.mid s.mid x.mid 0 0 120");
    s.memoryLimit = std::size_t{32} << 20;
    const ProcessResult r = runProcess(s);
    EXPECT_EQ(r.signal, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tokka: 'x.mid' had 2 other names (hard links), which keep the old take\n"), std::string::npos)
        << r.err;
    std::string error;
    EXPECT_TRUE(checkTrackInvariants(readBytes(at("x.mid")), error)) << error;
    EXPECT_TRUE(readFile(at("x-backup.mid")) == old);
    struct stat st {};
    ASSERT_EQ(::stat(at("x-other.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    expectNoTemporaryFile();
}

// A run of the dynamic build whose writes, truncations and renames each
// wait ms first, so that runs at once meet where they write.
ProcessSpec slowed(ProcessSpec s, int ms)
{
    s.preloadable = true;
    s.env.push_back(std::string("LD_PRELOAD=") + TOKKA_FAULT_SHIM);
    s.env.push_back("TOKKA_SLOW=" + std::to_string(ms));
    if (sanitizedBuild()) {
        s.env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
    }
    return s;
}

// Runs at once on one name that has a second link: the name ends with one
// run's complete take, never a splice, and the other name with the old bytes.
TEST_F(Replace, ConcurrentRunsOnAHardLinkedFileLeaveOneWholeTake)
{
    SetUpPreset();
    // Takes of different lengths, so that one run's write and another's
    // truncation would splice them.
    std::set<Bytes> takes;
    const std::vector<std::string> patterns = {"t1.txt", "t2.txt", "t3.txt", "t4.txt"};
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        writeFile(at(patterns[i]), repeated("9,9,9,9,9,9,9,9,9,9,9,9\n", 400 + 700 * i));
        takes.insert(take(patterns[i], "7"));
    }
    writeFile(at("x.mid"), "old");
    ASSERT_EQ(::link(at("x.mid").c_str(), at("x-backup.mid").c_str()), 0);
    const int rounds = concurrentRounds(6);
    int broken = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> runs;
        for (const std::string& pattern : patterns) {
            runs.emplace_back([this, pattern] {
                const ProcessResult r =
                    runProcess(slowed(spec(pattern + " 0 x.mid 0 1 160", {"-q", "--seed", "7"}), 15));
                EXPECT_EQ(r.status, 0) << r.err;
            });
        }
        for (std::thread& t : runs) {
            t.join();
        }
        broken += takes.count(readBytes(at("x.mid"))) == 1 && readFile(at("x-backup.mid")) == "old" ? 0 : 1;
    }
    EXPECT_EQ(broken, 0) << "of " << rounds << " rounds";
}

// SIGKILL at any moment of a 4-mic run: every file holds its old take or its
// new one whole; where the set was cut in the middle of its moves, the old
// take of each file already moved is under its temporary name; and the next
// run of the set cleans up and writes it.
TEST_F(Replace, AKilledRunLeavesEveryFileWholeAndTheOldTakeOfACutSet)
{
    SetUpPreset();
    const std::string answers = "big.txt 1 k.mid s.mid o.mid 0 1 160";
    const char* const names[] = {"k.mid", "s.mid", "o.mid"};
    std::vector<Bytes> oldSet;
    std::vector<Bytes> newSet;
    for (const auto& [seed, set] : {std::pair<const char*, std::vector<Bytes>*>{"2", &newSet}, {"1", &oldSet}}) {
        ASSERT_EQ(runProcess(spec(answers, {"-q", "--seed", seed})).status, 0);
        for (const char* name : names) {
            set->push_back(readBytes(at(name)));
        }
    }
    const int rounds = concurrentRounds(30);
    int cut = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (std::size_t i = 0; i < 3; ++i) {
            writeBytes(at(names[i]), oldSet[i]);
        }
        ProcessSpec s = slowed(spec(answers, {"-q", "--seed", "2"}), 4);
        s.whileRunning = [round](int pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + 2 * (round % 30)));
            ::kill(pid, SIGKILL);
        };
        runProcess(s);
        int moved = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const Bytes now = readBytes(at(names[i]));
            ASSERT_TRUE(now == oldSet[i] || now == newSet[i]) << names[i] << " is neither take whole";
            moved += now == newSet[i] ? 1 : 0;
        }
        if (moved == 1 || moved == 2) {
            ++cut;
            for (std::size_t i = 0; i < 3; ++i) {
                const std::string kept = at(std::string(".") + names[i] + ".tokka");
                if (readBytes(at(names[i])) == newSet[i]) {
                    ASSERT_TRUE(std::filesystem::exists(kept)) << names[i] << ": its old take is lost";
                    EXPECT_BYTES(readBytes(kept), oldSet[i]);
                }
            }
        }
        const ProcessResult again = runProcess(spec(answers, {"-q", "--seed", "2"}));
        ASSERT_EQ(again.status, 0) << again.err;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_BYTES(readBytes(at(names[i])), newSet[i]);
        }
        expectNoTemporaryFile();
    }
    std::printf("sets cut in the middle of their moves: %d of %d rounds\n", cut, rounds);
}

// A SIGKILL before every call that changes a file, in a 4-mic run of the
// dialogue and of --humanise: each file holds its old take or its new one
// whole. The next run that needs a temporary name of a set cut in the
// middle of its moves puts the set back, or finishes it where every move
// was made, and says which: a run that writes one file of the set alone
// finds the others all old or all new, never mixed. Every outcome is
// counted.
TEST_F(Replace, AKillAtEveryCallOfASetIsPutBackOrFinished)
{
    SetUpPreset();
    const char* const names[] = {"k.mid", "s.mid", "o.mid"};
    // A song for --humanise: kick, snare and hats, two bars.
    writeFile(at("song.mid"), readFile(at("big.txt")).value_or("")); // replaced below
    {
        const ProcessResult r = runProcess(spec("p.txt 0 song.mid 0 1 120", {"-q", "--seed", "7"}));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const struct {
        const char* mode;
        ProcessSpec set;
        ProcessSpec one; // the kick alone
    } modes[] = {
        {"dialogue", spec("big.txt 1 k.mid s.mid o.mid 0 1 160", {"-q", "--seed", "2"}),
         spec("p.txt 0 k.mid 0 1 160", {"-q", "--seed", "5"})},
        {"--humanise", spec("", {"--humanise", "song.mid", "--4-mic", "k.mid", "s.mid", "o.mid", "--seed", "2", "-q"}),
         spec("", {"--humanise", "song.mid", "-o", "k.mid", "--seed", "5", "-q"})},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        std::vector<Bytes> oldSet;
        std::vector<Bytes> newSet;
        for (std::vector<Bytes>* set : {&oldSet, &newSet}) {
            ProcessSpec s = m.set;
            if (set == &oldSet) {
                std::replace(s.args.begin(), s.args.end(), std::string("2"), std::string("4"));
            }
            ASSERT_EQ(runProcess(s).status, 0);
            for (const char* name : names) {
                set->push_back(readBytes(at(name)));
            }
        }
        // A file both takes write alike would count as moved before any move.
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_NE(oldSet[i], newSet[i]) << names[i] << ": the two seeds give one take";
        }
        ASSERT_EQ(runProcess(m.one).status, 0);
        const Bytes alone = readBytes(at("k.mid"));
        std::map<std::string, int> outcomes;
        int n = 1;
        for (;; ++n) {
            SCOPED_TRACE("killed before call " + std::to_string(n));
            for (std::size_t i = 0; i < 3; ++i) {
                writeBytes(at(names[i]), oldSet[i]);
            }
            const ProcessResult killed = runProcess(killedAt(m.set, n));
            if (killed.signal == 0) {
                ASSERT_EQ(killed.status, 0) << killed.err;
                break;
            }
            int moved = 0;
            for (std::size_t i = 0; i < 3; ++i) {
                const Bytes now = readBytes(at(names[i]));
                ASSERT_TRUE(now == oldSet[i] || now == newSet[i]) << names[i] << " is neither take whole";
                moved += now == newSet[i] ? 1 : 0;
            }
            if (moved == 1 || moved == 2) {
                // A kill while the next run settles the cut set is settled by the run after.
                settleUnderKills(m.set, m.one, n, oldSet, newSet, alone);
                for (std::size_t i = 0; i < 3; ++i) {
                    writeBytes(at(names[i]), oldSet[i]);
                }
                ASSERT_NE(runProcess(killedAt(m.set, n)).signal, 0); // cut as before
            }
            const ProcessResult one = runProcess(m.one);
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_BYTES(readBytes(at("k.mid")), alone);
            const bool putBack = one.err.find("put back the set an earlier run left cut") != std::string::npos;
            const bool finished = one.err.find("finished the set an earlier run left unfinished") != std::string::npos;
            const Bytes s = readBytes(at("s.mid"));
            const Bytes o = readBytes(at("o.mid"));
            if (putBack || finished) {
                EXPECT_BYTES(s, putBack ? oldSet[1] : newSet[1]);
                EXPECT_BYTES(o, putBack ? oldSet[2] : newSet[2]);
            }
            const ProcessResult again = runProcess(m.set);
            ASSERT_EQ(again.status, 0) << again.err;
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_BYTES(readBytes(at(names[i])), newSet[i]);
            }
            expectNoTemporaryFile();
            const std::string state = moved == 0 ? "nothing moved" : moved == 3 ? "every file moved" : "cut";
            ++outcomes[state + (putBack ? ", put back" : finished ? ", finished" : "")];
        }
        std::printf("%s: %d kill points:", m.mode, n - 1);
        for (const auto& [outcome, count] : outcomes) {
            std::printf(" %s %d;", outcome.c_str(), count);
        }
        std::printf("\n");
        EXPECT_GT(outcomes["cut, put back"], 0);
        EXPECT_EQ(outcomes["cut"], 0) << "a cut set the next run met and did not settle";
    }
}

// 4-mic runs at once on the same three names: the three files that remain
// come from one run.
TEST_F(Replace, ConcurrentFourMicRunsLeaveOneRunsSet)
{
    SetUpPreset();
    const std::vector<std::string> seeds = {"1", "2", "3", "4", "5", "6"};
    std::set<std::vector<Bytes>> sets;
    for (const std::string& seed : seeds) {
        const ProcessResult r = runProcess(spec("big.txt 1 k.mid s.mid o.mid 0 1 160", {"-q", "--seed", seed}));
        ASSERT_EQ(r.status, 0) << r.err;
        sets.insert({readBytes(at("k.mid")), readBytes(at("s.mid")), readBytes(at("o.mid"))});
    }
    ASSERT_EQ(sets.size(), seeds.size());
    const int rounds = concurrentRounds(6);
    int mixed = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> runs;
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            // Later starts with quicker moves: without a lock their moves
            // would pass those of the runs before them.
            runs.emplace_back([this, seed = seeds[i], i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
                const ProcessResult r = runProcess(slowed(
                    spec("big.txt 1 k.mid s.mid o.mid 0 1 160", {"-q", "--seed", seed}), 30 - 4 * static_cast<int>(i)));
                EXPECT_EQ(r.status, 0) << r.err;
            });
        }
        for (std::thread& t : runs) {
            t.join();
        }
        mixed += sets.count({readBytes(at("k.mid")), readBytes(at("s.mid")), readBytes(at("o.mid"))}) == 1 ? 0 : 1;
    }
    EXPECT_EQ(mixed, 0) << "of " << rounds << " rounds";
    expectNoTemporaryFile();
}

} // namespace
} // namespace tokka
