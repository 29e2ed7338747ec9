// The binary against hostile files and consoles: special files and endless
// inputs read in bounded memory, outputs replaced all or nothing whatever the
// name means, signals and failing calls that leave no stray file, and a
// console that cannot be written.
#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "detail_line.h"
#include "prompts.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;

// One heading line and four steps of twelve levels, 114 bytes in all. The same text is written to
// p.txt and fed through pipes and a fifo, so renders from different sources can be compared byte
// for byte.
const std::string kGroove = "A kick snare hats\n"
                            "5,0,0,4,0,0,0,0,0,0,0,0\n0,0,0,4,0,0,0,0,0,0,0,0\n"
                            "0,7,0,4,0,0,0,0,0,0,0,0\n0,0,0,4,0,0,0,0,0,0,0,0\n";
// Put where an output is about to go, so that a refused run can be told from one that touched the
// file. Where several outputs exist, the tests append the file's name, so contents that changed
// places show up too.
const std::string kKeep = "existing content, not MIDI";
// 64 MiB. spec() hands it to the child as a limit and expectBoundedRun() compares the peak with it
// afterwards, so both follow from this one value.
constexpr std::size_t kMemoryBound = std::size_t{64} << 20;

std::string repeated(const std::string& line, std::size_t times)
{
    std::string s;
    s.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        s += line;
    }
    return s;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With an empty dir, at() would give "/p.txt", a path in the root directory. The fatal
        // failure stops before that write, and gtest then leaves out the test body.
        ASSERT_FALSE(dir.empty());
        writeFile(at("p.txt"), kGroove);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }

    // A run with the memory of the binary bounded, so that a reader that
    // keeps what it reads fails here instead of eating the machine.
    ProcessSpec spec(const std::string& answers) const
    {
        ProcessSpec s;
        s.dir = dir;
        s.input = answers;
        boundMemory(s, kMemoryBound);
        return s;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            found.push_back(entry.path().filename().string());
        }
        // The order of a directory iterator is unspecified; sorting lets callers compare the
        // result with a literal list.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Looks at one directory without descending. A test whose outputs go to a subdirectory has to
    // call this again with that path; an empty argument means the test's own directory.
    void expectNoTemporaryFile(const std::string& where = "") const
    {
        for (const auto& entry : std::filesystem::directory_iterator(where.empty() ? dir : where)) {
            EXPECT_FALSE(isTemporaryName(entry.path().filename().string())) << "temporary file left: " << entry.path();
        }
    }

    // A render of the groove from the plain file, to compare others with.
    Bytes reference(const std::string& answersAfterName, const std::string& file)
    {
        // The answers follow the pattern name, and file must be one of the output names among
        // them. It is removed after reading, but the other two files of a 4-mic run stay in the
        // directory.
        const ProcessResult r = runProcess(spec("p.txt " + answersAfterName));
        // Fatal assertions cannot be used in a function that returns a value, so a failed run is
        // recorded here and the caller still gets whatever was read.
        EXPECT_EQ(r.status, 0) << r.err;
        Bytes bytes = readBytes(at(file));
        std::filesystem::remove(at(file));
        return bytes;
    }

    // Must stay declared before dir: members are initialised in declaration order, and dir copies
    // its path from here.
    TempDir tmp;
    std::string dir = tmp.path;
};

void expectBoundedRun(const ProcessResult& r)
{
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0) << r.err;
    // The sanitizer's own bookkeeping counts towards resident memory, so the peak is compared in
    // plain builds alone. The peak comes in kilobytes: 65535 passes, 65536 is exactly the bound
    // and fails.
    if (!sanitizedBuild()) {
        EXPECT_LT(r.maxRssKb * 1024, static_cast<long>(kMemoryBound)) << "peak memory";
    }
}

// One detail line, quoting at most about 80 characters of what the user gave.
void expectShortDetail(const ProcessResult& r, const std::string& mentions)
{
    EXPECT_TRUE(isDetailLine(r.err));
    // The size is that of everything on standard error, so a run that quotes a 5000-character name
    // in full fails here even if its message is otherwise right.
    EXPECT_LT(r.err.size(), 200u) << r.err;
    EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
}

TEST_F(Files, HostileInputsAreReadInBoundedMemoryAndRefusedWhole)
{
    const std::string single = kSingleFileHead + kAskTempo;
    const std::string longName(5000, 'x');
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> prepare;
        std::optional<StreamedText> fd3;
        std::string stdinPath;
        std::string answers;
        std::string out;
        std::string mentions;
    };
    const Case cases[] = {
        {"/dev/zero as the pattern", nullptr, std::nullopt, "", "/dev/zero 0 out.mid 0 0 120", single + "DATA ERROR!!",
         "/dev/zero: not a MIDI file or a text pattern"},
        {"/dev/urandom as the pattern", nullptr, std::nullopt, "", "/dev/urandom 0 out.mid 0 0 120",
         single + "DATA ERROR!!", "/dev/urandom:"},
        {"a 16 GiB sparse pattern",
         [](const std::string& d) {
             writeFile(d + "/sparse.txt", "");
             ASSERT_EQ(::truncate((d + "/sparse.txt").c_str(), off_t{16} << 30), 0);
         },
         std::nullopt, "", "sparse.txt 0 out.mid 0 0 120", single + "DATA ERROR!!",
         "sparse.txt: not a MIDI file or a text pattern"},
        {"120 MB of steps through a pipe", nullptr, StreamedText{"", "0,0,0,0,0,0,0,0,0,0,0,0\n", 5'000'000, ""}, "",
         "/dev/fd/3 0 out.mid 0 0 120", single + "DATA ERROR!!", "/dev/fd/3:4097: more than 4096 steps"},
        // 200 MB of piano, read as it comes: the refusal needs the whole file,
        // and holds none of it.
        {"a 200 MB MIDI file without drums through a pipe", nullptr,
         StreamedText{std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\x0B\xEB\xC2\x04", 22),
                      std::string("\0\x90\x3C\x64", 4), 50'000'000, std::string("\0\xFF\x2F\0", 4)},
         "", "/dev/fd/3 0 out.mid 0 0 120", kAskInput + "DATA ERROR!!",
         "/dev/fd/3: no drum notes on channel 10; it has notes on channel 1"},
        {"/dev/zero as the preset",
         [](const std::string& d) { ASSERT_EQ(::symlink("/dev/zero", (d + "/TOKKA1.DAT").c_str()), 0); }, std::nullopt,
         "", "p.txt 0 out.mid 0 1 120", kSingleFileHead + "TOKKA DATA ERROR!! ", "TOKKA1.DAT: field 2: missing"},
        {"/dev/urandom as the preset",
         [](const std::string& d) { ASSERT_EQ(::symlink("/dev/urandom", (d + "/TOKKA1.DAT").c_str()), 0); },
         std::nullopt, "", "p.txt 0 out.mid 0 1 120", kSingleFileHead + "TOKKA DATA ERROR!! ", "TOKKA1.DAT: field"},
        {"/dev/zero as the answers", nullptr, std::nullopt, "/dev/zero", "", kAskInput + "ERROR!! FILE DOES'NT EXIST!",
         "is longer than 4095 characters"},
        {"a pattern name longer than a path", nullptr, std::nullopt, "", longName + " 0 out.mid 0 0 120",
         kAskInput + "ERROR!! FILE DOES'NT EXIST!", "'" + std::string(77, 'x') + "...' is longer than 4095"},
        {"a pattern name as long as a path", nullptr, std::nullopt, "", std::string(4095, 'x') + " 0 out.mid 0 0 120",
         kAskInput + "ERROR!! FILE DOES'NT EXIST!", "File name too long"},
        {"an output name longer than a path", nullptr, std::nullopt, "", "p.txt 0 " + longName + " 0 0 120",
         kAskInput + kAskFourMic + kAskOutput + "ERROR!! CAN'T WRITE FILE!", "is longer than 4095"},
        {"a number longer than a path", nullptr, std::nullopt, "", "p.txt " + std::string(5000, '1'),
         kAskInput + kAskFourMic + "ERROR!! Wrong value!", "to the 4-mic question is longer than 4095"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir scratch;
        const std::string d = scratch.path;
        writeFile(d + "/p.txt", kGroove);
        if (c.prepare) {
            c.prepare(d);
        }
        const std::vector<std::string> before = [&] {
            std::vector<std::string> v;
            for (const auto& e : std::filesystem::directory_iterator(d)) {
                v.push_back(e.path().filename().string());
            }
            std::sort(v.begin(), v.end());
            return v;
        }();
        ProcessSpec s = spec(c.answers);
        s.dir = d;
        s.fd3 = c.fd3;
        s.stdinPath = c.stdinPath;
        const ProcessResult r = runProcess(s);
        expectBoundedRun(r);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        expectShortDetail(r, c.mentions);
        std::vector<std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(d)) {
            after.push_back(e.path().filename().string());
        }
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << "nothing is written";
    }
}

TEST_F(Files, PipesAndFifosRenderWhatTheyCarry)
{
    // Both references are rendered from the plain p.txt before the special sources are tried: the
    // single file, and the first of the three files of a 4-mic run.
    const Bytes single = reference("0 ref.mid 0 0 120", "ref.mid");
    const Bytes kick = reference("1 rk.mid rs.mid ro.mid 0 0 120", "rk.mid");
    ASSERT_FALSE(single.empty());
    {
        SCOPED_TRACE("200 MB of headings, then the groove, through a pipe");
        ProcessSpec s = spec("/dev/fd/3 0 out.mid 0 0 120");
        // 68 bytes times 3,000,000 is 204 MB of headings. The four steps come at the very end, so
        // the reader has to go through all of it and still keep within the bound.
        s.fd3 = StreamedText{"", "A heading line that only says what the columns are, again and again\n", 3'000'000,
                             kGroove};
        const ProcessResult r = runProcess(s);
        expectBoundedRun(r);
        // Fatal, since comparing bytes makes no sense when the run has written no file.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_BYTES(readBytes(at("out.mid")), single);
    }
    {
        SCOPED_TRACE("a pipe as the pattern of a 4-mic run: every pass renders it");
        ProcessSpec s = spec("/dev/fd/3 1 k.mid s.mid o.mid 0 0 120");
        // The whole groove is the opening text and the repeat count is zero. A pipe cannot be
        // rewound, so a 4-mic run that read its pattern again for a later file would find it
        // empty.
        s.fd3 = StreamedText{kGroove, "", 0, ""};
        const ProcessResult r = runProcess(s);
        expectBoundedRun(r);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_BYTES(readBytes(at("k.mid")), kick);
    }
    {
        SCOPED_TRACE("a fifo fed once, for a 4-mic run");
        // Unlike /dev/fd/3, a fifo is opened by name, and that open waits for a writer. A run that
        // opened it a second time would wait for a writer that does not come.
        ASSERT_EQ(::mkfifo(at("fifo.txt").c_str(), 0600), 0);
        ProcessSpec s = spec("fifo.txt 1 k2.mid s2.mid o2.mid 0 0 120");
        s.whileRunning = [this](int) {
            // The writer comes after the reader has opened it, as a slow producer would.
            int fd = -1;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
                // A non-blocking open for writing fails while no reader has the fifo open, so
                // success shows that the binary has reached it. The loop retries about every 5 ms
                // and gives up after 20 seconds, so a binary that skips the fifo cannot hang the
                // test.
                fd = ::open(at("fifo.txt").c_str(), O_WRONLY | O_NONBLOCK);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_GE(fd, 0) << "the binary never opened the fifo";
            // The 114 bytes fit a pipe's atomic write size, so one call delivers them whole.
            // Closing the descriptor afterwards is what gives the reader its end of file.
            ASSERT_EQ(::write(fd, kGroove.data(), kGroove.size()), static_cast<ssize_t>(kGroove.size()));
            ::close(fd);
        };
        const ProcessResult r = runProcess(s);
        expectBoundedRun(r);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_BYTES(readBytes(at("k2.mid")), kick);
    }
}

TEST_F(Files, TheLargestJobStaysInBoundedMemory)
{
    writeFile(at("big.txt"), repeated("9,9,9,9,9,9,9,9,9,9,9,9\n", 4096));
    const ProcessResult r = runProcess(spec("big.txt 1 k.mid s.mid o.mid 0 4 7 60 60 60 60 60 60 60 60 60 255"));
    expectBoundedRun(r);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string error;
    EXPECT_TRUE(checkTrackInvariants(readBytes(at("o.mid")), error)) << error;
}

TEST_F(Files, AConsoleThatCannotBeWrittenChangesNothing)
{
    writeFile(at("out.mid"), kKeep);
    const struct {
        const char* name;
        bool closeStdout;
        std::string stdoutPath;
        bool readerGone;
        int signal;
    } cases[] = {
        {"standard output closed", true, "", false, 0},
        {"standard output full", false, "/dev/full", false, 0},
        {"standard output's reader gone: the write fails, as it does on a full disk", false, "", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessSpec s = spec("p.txt 0 out.mid 0 0 120");
        s.closeStdout = c.closeStdout;
        s.stdoutPath = c.stdoutPath;
        s.stdoutReaderGone = c.readerGone;
        const ProcessResult r = runProcess(s);
        if (c.signal != 0) {
            EXPECT_EQ(r.signal, c.signal);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "\ntokka: standard output cannot be written; no file was changed\n");
        }
        EXPECT_EQ(readFile(at("out.mid")), kKeep);
        EXPECT_EQ(names(), (std::vector<std::string>{"out.mid", "p.txt"}));
    }
    // Every command: one that asks nothing is refused before it reads.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--humanise", "p.txt", "-o", "out.mid"},
          std::vector<std::string>{"--humanise", "p.txt", "-o", "-"},
          std::vector<std::string>{"--learn-groove", "p.txt"}, std::vector<std::string>{"--to-pattern", "p.txt"}}) {
        SCOPED_TRACE("standard output closed: " + args[0] + " " + args.back());
        ProcessSpec s = spec("");
        s.args = args;
        s.closeStdout = true;
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tokka: standard output is closed; nothing was read or written\n");
        EXPECT_EQ(readFile(at("out.mid")), kKeep);
    }
    {
        SCOPED_TRACE("standard input closed");
        ProcessSpec s = spec("p.txt 0 out.mid 0 0 120");
        s.closeStdin = true;
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kAskInput + "ERROR!! FILE DOES'NT EXIST!");
        expectShortDetail(r, "no pattern file name given");
    }
    {
        SCOPED_TRACE("standard error closed: the file the run writes is not put on descriptor 2");
        ProcessSpec s = spec("p.txt 0 new.mid 0 0 120");
        s.closeStderr = true;
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 0);
        std::string error;
        EXPECT_TRUE(checkTrackInvariants(readBytes(at("new.mid")), error)) << error;
    }
}

// A run ends as soon as its files are written, whatever standard input
// still holds and whether or not it ever closes: the unused answers are
// those it can read without waiting.
TEST_F(Files, ARunEndsWhenDoneWhileItsInputStaysOpen)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
        SCOPED_TRACE(args.empty() ? "with a summary" : "quiet");
        ProcessSpec s = spec("p.txt 0 out.mid 0 0 120 9 -10\n");
        s.args = args;
        s.stdinStaysOpen = true;
        s.timeoutSeconds = 60; // the input never ends: a run that waited for it would be ended here
        const ProcessResult r = runProcess(s);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("tokka: 2 answers were not used: 9 -10\n"), std::string::npos) << r.err;
    }
}

TEST_F(Files, AFourMicRunIsAllOrNothing)
{
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
    // The bad name stands third in one case and second in the other, so the names before it are
    // good ones. Had the run replaced files as it went, k.mid would already hold the new take.
    const struct {
        const char* name;
        std::string answers;
        const char* mentions;
    } cases[] = {
        {"third name in a missing directory", "p.txt 1 k.mid s.mid none/o.mid 0 0 120", "none/o.mid"},
        {"second name a directory", "p.txt 1 k.mid sub o.mid 0 0 120", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"k.mid", "s.mid", "o.mid"}) {
            // Rewritten for each case, so damage done in one does not carry over into the next.
            writeFile(at(name), kKeep + name);
        }
        const ProcessResult r = runProcess(spec(c.answers));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kFourMicHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
        expectShortDetail(r, c.mentions);
        for (const char* name : {"k.mid", "s.mid", "o.mid"}) {
            EXPECT_EQ(readFile(at(name)), kKeep + name) << name;
        }
        expectNoTemporaryFile();
    }
}

TEST_F(Files, ReplacingKeepsWhatTheNameMeant)
{
    const Bytes fresh = reference("0 ref.mid 0 0 120", "ref.mid");
    // Only the output name varies; the other answers equal those of the reference, so a successful
    // render must match fresh.
    auto run = [this](const std::string& name) { return runProcess(spec("p.txt 0 " + name + " 0 0 120")); };
    {
        SCOPED_TRACE("a file with two names: the one named gets the new take, the other keeps the old");
        writeFile(at("out.mid"), kKeep);
        ASSERT_EQ(::link(at("out.mid").c_str(), at("other.mid").c_str()), 0);
        const ProcessResult r = run("out.mid");
        ASSERT_EQ(r.status, 0);
        EXPECT_NE(r.err.find("tokka: 'out.mid' had 1 other name (a hard link), which keeps the old take\n"),
                  std::string::npos)
            << r.err;
        struct stat after {};
        ASSERT_EQ(::stat(at("other.mid").c_str(), &after), 0);
        // The count was 2 after the link call. It drops to 1 only if out.mid now names a different
        // file; writing in place would have left it at 2 and changed both names.
        EXPECT_EQ(after.st_nlink, 1u);
        EXPECT_EQ(readFile(at("other.mid")), kKeep);
        EXPECT_BYTES(readBytes(at("out.mid")), fresh);
    }
    {
        SCOPED_TRACE("a dangling symbolic link creates the file it names");
        // The target is relative, so it is resolved from the link's directory and the new file
        // appears there as made.mid.
        ASSERT_EQ(::symlink("made.mid", at("dangling.mid").c_str()), 0);
        ASSERT_EQ(run("dangling.mid").status, 0);
        struct stat st {};
        // lstat looks at the link itself. It must still be one, which shows that the file was put
        // at the link's target and not over the link.
        ASSERT_EQ(::lstat(at("dangling.mid").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_BYTES(readBytes(at("made.mid")), fresh);
    }
    {
        SCOPED_TRACE("a symbolic link loop");
        // A link may name something that does not exist yet, so the first can be made before the
        // second. Following either one then goes round without end.
        ASSERT_EQ(::symlink("loop2.mid", at("loop1.mid").c_str()), 0);
        ASSERT_EQ(::symlink("loop1.mid", at("loop2.mid").c_str()), 0);
        const ProcessResult r = run("loop1.mid");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kSingleFileHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
        expectShortDetail(r, "Too many levels of symbolic links");
    }
    {
        SCOPED_TRACE("a legal 250-character name");
        // 246 plus 4 characters is 250, close to the usual limit of 255 for one name. A temporary
        // name built by adding more than five characters to it could not be created.
        const std::string name = std::string(246, 'n') + ".mid";
        ASSERT_EQ(run(name).status, 0);
        EXPECT_BYTES(readBytes(at(name)), fresh);
    }
    {
        SCOPED_TRACE("the mode is kept");
        writeFile(at("mode.mid"), kKeep);
        // A mode that ordinary file creation would hardly give, with read access for others but
        // none for the group, so finding it again means it was carried over from the old file.
        ASSERT_EQ(::chmod(at("mode.mid").c_str(), 0604), 0);
        ASSERT_EQ(run("mode.mid").status, 0);
        struct stat st {};
        ASSERT_EQ(::stat(at("mode.mid").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
    }
    expectNoTemporaryFile();
}

TEST_F(Files, ThePresetInUseIsNeverAnOutput)
{
    writeFile(at("TOKKA1.DAT"), "2,8,4,14,6,4,6,0,0,0\n");
    ASSERT_EQ(::symlink("TOKKA1.DAT", at("preset-link.mid").c_str()), 0);
    // The preset is named directly in the first set of answers and through a symbolic link in the
    // second, so comparing the names as text would miss the second.
    for (const std::string answers : {"p.txt 0 TOKKA1.DAT 0 1 120", "p.txt 1 k.mid preset-link.mid o.mid 0 1 120"}) {
        SCOPED_TRACE(answers);
        const ProcessResult r = runProcess(spec(answers));
        EXPECT_EQ(r.status, 1);
        // Index 6 is the character after "p.txt ", the answer to the 4-mic question. No tempo
        // prompt follows the head, so the refusal has to come before that question.
        const std::string head = answers[6] == '1' ? kFourMicHead : kSingleFileHead;
        EXPECT_EQ(r.out, head + "ERROR!! CAN'T WRITE FILE!");
        expectShortDetail(r, "is the preset file 'TOKKA1.DAT'");
        EXPECT_EQ(readFile(at("TOKKA1.DAT")), "2,8,4,14,6,4,6,0,0,0\n");
    }
}

TEST_F(Files, AFileSizeLimitIsAWriteError)
{
    writeFile(at("out.mid"), kKeep);
    writeFile(at("big.txt"), repeated("9,9,9,9,9,9,9,9,9,9,9,9\n", 100));
    ProcessSpec s = spec("big.txt 0 out.mid 0 0 120");
    // In bytes, and meant to be less than the 100 dense steps need, so the write breaks off
    // partway through the file.
    s.fileSizeLimit = 2000;
    const ProcessResult r = runProcess(s);
    // Going past the limit raises SIGXFSZ, which kills a process by default. The run has to
    // survive it, so that the write fails with an error the program can report and clean up after.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kSingleFileHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
    expectShortDetail(r, "File too large");
    EXPECT_EQ(readFile(at("out.mid")), kKeep);
    expectNoTemporaryFile();
}

// Calls that fail where the real failure cannot be made on a test machine:
// each ends the run as a write error with every old file as it was.
TEST_F(Files, FailingCallsChangeNothing)
{
    // The fault text is passed to the preloaded library unchanged; the second column is the
    // system's message for the error named in it.
    const struct {
        const char* fault;
        const char* mentions;
    } cases[] = {
        {"write ENOSPC 2", "No space left on device"},   {"close EIO 1", "Input/output error"},
        {"rename EXDEV 3", "Invalid cross-device link"}, {"rename EACCES 1", "Permission denied"},
        {"create EDQUOT 2", "Disk quota exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        for (const char* name : {"k.mid", "s.mid", "o.mid"}) {
            writeFile(at(name), kKeep + name);
        }
        ProcessSpec s = spec("p.txt 1 k.mid s.mid o.mid 0 0 120");
        // LD_PRELOAD is honoured by the dynamic linker, so a statically linked binary would ignore
        // the library and the run would succeed.
        s.preloadable = true;
        s.env.push_back(std::string("LD_PRELOAD=") + TOKKA_FAULT_SHIM);
        s.env.push_back(std::string("TOKKA_FAULT=") + c.fault);
        if (sanitizedBuild()) {
            // The preloaded library comes before the sanitizer runtime.
            s.env.emplace_back("ASAN_OPTIONS=hard_rss_limit_mb=512:verify_asan_link_order=0");
        }
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, kFourMicHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
        expectShortDetail(r, c.mentions);
        for (const char* name : {"k.mid", "s.mid", "o.mid"}) {
            // The content includes the file's own name, so this also catches old files put back
            // under the wrong name.
            EXPECT_EQ(readFile(at(name)), kKeep + name) << name;
        }
        expectNoTemporaryFile();
    }
}

// A call that fails once every file is in place changes no file back: the
// run says what failed and what it leaves, on standard error whether quiet
// or not, and exits 3, so that a script can tell it from a run that changed
// nothing (1). The leftover it names is the old take, which the next run
// removes.
TEST_F(Files, AFailureAfterTheFilesAreInPlaceIsToldWithWhatItLeaves)
{
    const struct {
        const char* fault;
        const char* says;
        bool leaves;
    } cases[] = {
        {"unlink EIO 1",
         "tokka: cannot remove '.k.mid.tokka', which holds the old take of 'k.mid': Input/output error; remove it by "
         "hand\n",
         true},
        {"sync EIO 4",
         "tokka: cannot flush the folder of 'k.mid' to the disk: Input/output error; a power cut now may lose the new "
         "name\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        for (const char* name : {"k.mid", "s.mid", "o.mid"}) {
            writeFile(at(name), kKeep + name);
        }
        ProcessSpec s = spec("p.txt 1 k.mid s.mid o.mid 0 0 120");
        s.args = {"-q"};
        s.preloadable = true;
        s.env.push_back(std::string("LD_PRELOAD=") + TOKKA_FAULT_SHIM);
        s.env.push_back(std::string("TOKKA_FAULT=") + c.fault);
        if (sanitizedBuild()) {
            s.env.emplace_back("ASAN_OPTIONS=hard_rss_limit_mb=512:verify_asan_link_order=0");
        }
        const ProcessResult r = runProcess(s);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.err, c.says);
        for (const char* name : {"k.mid", "s.mid", "o.mid"}) {
            std::string error;
            EXPECT_TRUE(checkTrackInvariants(readBytes(at(name)), error)) << name << ": " << error;
        }
        EXPECT_EQ(std::filesystem::exists(at(".k.mid.tokka")), c.leaves);
        if (c.leaves) {
            EXPECT_EQ(readFile(at(".k.mid.tokka")), kKeep + "k.mid");
            const ProcessResult next = runProcess(spec("p.txt 1 k.mid s.mid o.mid 0 0 120"));
            EXPECT_EQ(next.status, 0) << next.err;
            EXPECT_NE(next.err.find("finished the set an earlier run left unfinished"), std::string::npos) << next.err;
        }
        expectNoTemporaryFile();
    }
}

// What another user may do: run as an unprivileged user when the tests run as root.
class FilesAsAnotherUser : public Files {
protected:
    void SetUp() override
    {
        Files::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "permission cases skipped: they need root to run the binary as another user";
        }
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        uid = static_cast<int>(nobody->pw_uid);
        gid = static_cast<int>(nobody->pw_gid);
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(at("p.txt").c_str(), 0644), 0);
        // The build may lie where the other user cannot reach it (a checkout in a private directory).
        binary = sideDir.path + "/tokka";
        ASSERT_EQ(::chmod(sideDir.path.c_str(), 0755), 0);
        copyRunnable(builtBinary(), binary);
    }
    // A program the other user may run, copied where it can reach it.
    static void copyRunnable(const std::string& from, const std::string& to)
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(to, std::ios::binary) << in.rdbuf();
        ASSERT_EQ(::chmod(to.c_str(), 0755), 0);
    }
    // The fault shim and the dynamic build it is preloaded into, for the other user.
    void copyShimAndBuild()
    {
        copyRunnable(TOKKA_FAULT_SHIM, shim);
        copyRunnable(dynamicBinary(), dynamic);
    }
    ProcessResult runAs(const std::string& answers, const std::string& where)
    {
        ProcessSpec s = spec(answers);
        s.dir = where;
        s.uid = uid;
        s.gid = gid;
        s.binary = binary;
        return runProcess(s);
    }
    static void own(const std::string& path, int owner, int group, mode_t mode)
    {
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    int uid = -1;
    int gid = -1;
    TempDir sideDir; // holds a copy of the binary the other user can run
    std::string binary;
    const std::string shim = sideDir.path + "/shim.so";
    const std::string dynamic = sideDir.path + "/tokka-dynamic";
};

TEST_F(FilesAsAnotherUser, AFileTheUserCannotWriteIsNotReplaced)
{
    // owner is a switch, not a user ID: 0 gives the file to the user of the run, 1 gives it to
    // root.
    const struct {
        const char* name;
        int owner;
        mode_t mode;
    } cases[] = {{"read-only, the user's own", 0, 0444}, {"someone else's", 1, 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(at("out.mid"), kKeep);
        own(at("out.mid"), c.owner == 0 ? uid : 0, c.owner == 0 ? gid : 0, c.mode);
        // The directory is open to the user, so a rename would succeed in both cases. The refusal
        // has to come from the permissions of the old file itself.
        const ProcessResult r = runAs("p.txt 0 out.mid 0 0 120", dir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, kSingleFileHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
        expectShortDetail(r, "Permission denied");
        EXPECT_EQ(readFile(at("out.mid")), kKeep);
        expectNoTemporaryFile();
    }
}

// A file is never written in place: where no rename can replace it, in a
// directory the user cannot write or a sticky one where it is another's,
// the run is refused before anything changes, the rest of a 4-mic set too.
TEST_F(FilesAsAnotherUser, AFileNoRenameCanReplaceIsRefused)
{
    ASSERT_EQ(::mkdir(at("locked").c_str(), 0755), 0);
    writeFile(at("locked/out.mid"), kKeep);
    // The user owns this file and may write to it; what stands in the way is the directory, which
    // belongs to root and lets others only read and search.
    own(at("locked/out.mid"), uid, gid, 0644);
    ASSERT_EQ(::mkdir(at("shared").c_str(), 01777), 0);
    // The mode given to mkdir is cut by the umask, so chmod sets it again in full, with write
    // access for others and the sticky bit.
    ASSERT_EQ(::chmod(at("shared").c_str(), 01777), 0);
    writeFile(at("shared/o.mid"), "root's overhead");
    // Mode 0666 lets anyone write into the file, so the sticky directory is the one obstacle left,
    // and writing in place would be the tempting way round it.
    own(at("shared/o.mid"), 0, 0, 0666);
    // A file the user could replace without trouble. It comes first in the 4-mic answers, so it
    // shows whether the set was touched before the third name was refused.
    writeFile(at("k.mid"), "the user's kick");
    own(at("k.mid"), uid, gid, 0644);
    const struct {
        const char* name;
        std::string answers;
        const char* mentions;
    } cases[] = {
        {"a directory the user cannot write", "p.txt 0 locked/out.mid 0 0 120", "Permission denied"},
        {"another's file in a sticky directory", "p.txt 1 k.mid s.mid shared/o.mid 0 0 120",
         "in a sticky directory only its owner may replace it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = runAs(c.answers, dir);
        EXPECT_EQ(r.status, 1) << r.err;
        // Searched for and not compared whole, because one case is a single-file run and the other
        // a 4-mic run, with different prompts before the error.
        EXPECT_NE(r.out.find("ERROR!! CAN'T WRITE FILE!"), std::string::npos);
        expectShortDetail(r, c.mentions);
    }
    EXPECT_EQ(readFile(at("locked/out.mid")), kKeep);
    EXPECT_EQ(readFile(at("shared/o.mid")), "root's overhead");
    EXPECT_EQ(readFile(at("k.mid")), "the user's kick");
    // s.mid did not exist beforehand, so a refused run must not have created it either.
    EXPECT_FALSE(std::filesystem::exists(at("s.mid")));
    expectNoTemporaryFile();
    expectNoTemporaryFile(at("shared"));
}

// A symbolic link another user plants in a shared sticky directory is not
// followed, whatever the kernel's setting, so that a root run cannot be
// led to write elsewhere; links of the run's user, of the directory's
// owner, or in a directory that is not shared, are followed.
TEST_F(FilesAsAnotherUser, ALinkPlantedInASharedStickyDirectoryIsNotFollowed)
{
    ASSERT_EQ(::mkdir(at("shared").c_str(), 01777), 0);
    ASSERT_EQ(::chmod(at("shared").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(at("open").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(at("open").c_str(), 0777), 0);
    const struct {
        const char* name;
        const char* link;
        bool plantedByAnother;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky shared directory", "shared/out.mid", true, false},
        {"the run's own link there", "shared/mine.mid", false, true},
        {"another user's link in a directory without the sticky bit", "open/out.mid", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(at("victim.txt"), "precious");
        ASSERT_EQ(::symlink("../victim.txt", at(c.link).c_str()), 0);
        if (c.plantedByAnother) {
            ASSERT_EQ(::lchown(at(c.link).c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0);
        }
        const ProcessResult r = runProcess(spec(std::string("p.txt 0 ") + c.link + " 0 0 120"));
        EXPECT_TRUE(std::filesystem::is_symlink(at(c.link)));
        if (c.followed) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(readFile(at("victim.txt")), "precious");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, kSingleFileHead + kAskTempo + "ERROR!! CAN'T WRITE FILE!");
            expectShortDetail(r, "not followed");
            EXPECT_EQ(readFile(at("victim.txt")), "precious");
        }
        std::filesystem::remove(at(c.link));
    }
    expectNoTemporaryFile(at("shared"));
    // The same rule holds for a link in the folder part of a name: another
    // user's shared/evil -> ../secret does not lead a root run into root's
    // own folder, whatever the kernel's setting.
    ASSERT_EQ(::mkdir(at("secret").c_str(), 0700), 0);
    writeFile(at("secret/out.mid"), "precious");
    for (const bool another : {true, false}) {
        SCOPED_TRACE(another ? "another user's link to a folder" : "the run's own link to a folder");
        ASSERT_EQ(::symlink("../secret", at("shared/evil").c_str()), 0);
        if (another) {
            ASSERT_EQ(::lchown(at("shared/evil").c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0);
        }
        const ProcessResult r = runProcess(spec("p.txt 1 k.mid shared/evil/s.mid shared/evil/out.mid 0 0 120"));
        if (another) {
            EXPECT_EQ(r.status, 1);
            expectShortDetail(r, "not followed");
            EXPECT_EQ(readFile(at("secret/out.mid")), "precious");
            EXPECT_FALSE(std::filesystem::exists(at("secret/s.mid")));
            EXPECT_FALSE(std::filesystem::exists(at("k.mid")));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(readFile(at("secret/out.mid")), "precious");
        }
        expectNoTemporaryFile(at("secret"));
        std::filesystem::remove(at("shared/evil"));
    }
}

// What a killed run of another user left is that user's to settle: a root
// run names it and keeps it, whatever its mark says.
TEST_F(FilesAsAnotherUser, AnotherUsersLeftoverIsKept)
{
    copyShimAndBuild();
    ASSERT_FALSE(HasFatalFailure());
    int n = 1;
    for (; n < 200 && !std::filesystem::exists(at(".out.mid.tokka")); ++n) {
        ProcessSpec s = spec("p.txt 0 out.mid 0 0 120");
        s.uid = uid;
        s.gid = gid;
        s.binary = dynamic;
        s.env.push_back("LD_PRELOAD=" + shim);
        s.env.push_back("TOKKA_KILL_AT=" + std::to_string(n));
        if (sanitizedBuild()) {
            s.env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
        }
        s.memoryLimit = 0;
        runProcess(s);
    }
    ASSERT_TRUE(std::filesystem::exists(at(".out.mid.tokka"))) << "no kill left the take under its temporary name";
    struct stat left {};
    ASSERT_EQ(::stat(at(".out.mid.tokka").c_str(), &left), 0);
    ASSERT_EQ(left.st_uid, static_cast<uid_t>(uid));
    const ProcessResult r = runProcess(spec("p.txt 0 out.mid 0 0 120"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("'.out.mid.tokka' is in the way, and is not a file this run may remove"), std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(at(".out.mid.tokka")));
}

// In a folder the user may write but not read (0333, 0311 for the owner),
// runs at once still leave one run's whole set.
TEST_F(FilesAsAnotherUser, ConcurrentRunsInAWriteOnlyFolderLeaveOneRunsSet)
{
    copyShimAndBuild();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(::mkdir(at("drop").c_str(), 0333), 0);
    ASSERT_EQ(::chmod(at("drop").c_str(), 0333), 0);
    writeFile(at("big.txt"), repeated("9,9,9,9,9,9,9,9,9,9,9,9\n", 2000));
    ASSERT_EQ(::chmod(at("big.txt").c_str(), 0644), 0);
    const std::vector<std::string> seeds = {"1", "2", "3", "4"};
    auto runOne = [&](const std::string& seed, int slowMs) {
        ProcessSpec s = spec("big.txt 1 drop/k.mid drop/s.mid drop/o.mid 0 4 7 20 20 20 20 20 20 0 0 0 160");
        s.args = {"-q", "--seed", seed};
        s.uid = uid;
        s.gid = gid;
        s.binary = dynamic;
        s.env.push_back("LD_PRELOAD=" + shim);
        s.env.push_back("TOKKA_SLOW=" + std::to_string(slowMs));
        if (sanitizedBuild()) {
            s.env.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
        }
        s.memoryLimit = 0;
        return runProcess(s);
    };
    std::set<std::vector<Bytes>> sets;
    for (const std::string& seed : seeds) {
        ASSERT_EQ(runOne(seed, 0).status, 0);
        sets.insert({readBytes(at("drop/k.mid")), readBytes(at("drop/s.mid")), readBytes(at("drop/o.mid"))});
    }
    ASSERT_EQ(sets.size(), seeds.size());
    int mixed = 0;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> runs;
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            runs.emplace_back([&, i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
                EXPECT_EQ(runOne(seeds[i], 30 - 5 * static_cast<int>(i)).status, 0);
            });
        }
        for (std::thread& t : runs) {
            t.join();
        }
        mixed +=
            sets.count({readBytes(at("drop/k.mid")), readBytes(at("drop/s.mid")), readBytes(at("drop/o.mid"))}) == 1
                ? 0
                : 1;
    }
    EXPECT_EQ(mixed, 0) << "of " << kRounds << " rounds";
    expectNoTemporaryFile(at("drop"));
}

// A replaced file keeps its owner and group, or is refused before anything
// changes: root keeps another user's file theirs; a user cannot give a file
// away, nor keep a group they are not in, so such a file is not replaced.
TEST_F(FilesAsAnotherUser, OwnerAndGroupAreKeptOrTheFileIsRefused)
{
    {
        SCOPED_TRACE("replaced by root: another user's file stays theirs");
        writeFile(at("theirs.mid"), kKeep);
        own(at("theirs.mid"), uid, gid, 02640);
        ASSERT_EQ(runProcess(spec("p.txt 0 theirs.mid 0 0 120")).status, 0);
        struct stat st {};
        ASSERT_EQ(::stat(at("theirs.mid").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(uid));
        EXPECT_EQ(st.st_gid, static_cast<gid_t>(gid));
        EXPECT_EQ(st.st_mode & 07777, 02640u);
    }
    const struct {
        const char* name;
        int owner;
        int group;
        const char* says;
    } refused[] = {
        {"a group the user is not in", -1, 0, "its group (gid 0) cannot be kept: you are not in it"},
        {"another user's file, writable by the user's group", 0, -1, "it is another user's (uid 0)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        writeFile(at("shared.mid"), kKeep);
        own(at("shared.mid"), c.owner < 0 ? uid : c.owner, c.group < 0 ? gid : c.group, 02664);
        const ProcessResult r = runAs("p.txt 1 k.mid s.mid shared.mid 0 0 120", dir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find("ERROR!! CAN'T WRITE FILE!"), std::string::npos);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(readFile(at("shared.mid")), kKeep);
        EXPECT_FALSE(std::filesystem::exists(at("k.mid")));
        struct stat st {};
        ASSERT_EQ(::stat(at("shared.mid").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 02664u);
        expectNoTemporaryFile();
        std::filesystem::remove(at("shared.mid"));
    }
}

} // namespace
} // namespace tokka
