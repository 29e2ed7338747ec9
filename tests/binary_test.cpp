// The real binary on real files: exit status, the detail line, and that a
// rejected answer or an unwritable output destroys nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <chrono>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "detail_line.h"
#include "prompts.h"
#include "real_reader.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;

// Two steps: the first has kick at level 5 and snare at 7, the second is silent. So a run writes
// two notes, one each in the kick and snare files of a 4-mic run, and none in the overhead file.
const std::string kPattern = "A kick snare\n5,7,0,0,0,0,0,0,0,0,0,0\n0,0,0,0,0,0,0,0,0,0,0,0\n";
const std::string kKeep = "existing content, not MIDI";

// Each test gets a directory of its own holding p.txt. runBinary is given that directory, so the
// names in the answers are relative to it, while the checks here build full paths from dir.
class Binary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With an empty dir the paths below would start at the root, as /p.txt, so the test stops
        // before it writes anything.
        ASSERT_FALSE(dir.empty());
        writeFile(dir + "/p.txt", kPattern);
    }
    // access follows symbolic links, so a link whose target is missing counts as not existing.
    bool exists(const std::string& name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }
    // Must stay declared before dir: members are initialised in declaration order, and dir copies
    // the path from here.
    TempDir temp;
    const std::string dir = temp.path;
};

// Lists one level only, with subdirectories, links and dot files included, so a stray temporary
// file shows up whatever its name. The iterator gives no fixed order, hence the sort before lists
// are compared.
std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Takes only a fragment of the message, so a case pins what the detail must name and not its full
// wording. Both checks are non-fatal, and the caller goes on to check the files.
void expectDetailLine(const RunResult& r, const std::string& mentions)
{
    EXPECT_TRUE(isDetailLine(r.err));
    EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
}

TEST_F(Binary, SuccessfulRunsExitZeroAndWriteTheirFiles)
{
    const struct {
        const char* answers;
        std::string out;
        std::vector<std::string> files;
        std::vector<std::string> summary; // how each line on standard error starts
    } cases[] = {
        {"p.txt 0 out.mid 0 0 120",
         kSingleFileHead + kAskTempo,
         {"out.mid"},
         {"tokka: wrote out.mid: 2 steps, 2 notes, 0.38 s at 120 BPM (seed ", "tokka: feel: no humanising (Non), plain",
          "tokka: again: tokka --seed "}},
        {"p.txt\n1\nk.mid\ns.mid\no.mid\n1\n0\n200\n",
         kFourMicHead + kAskTempo,
         {"k.mid", "s.mid", "o.mid"},
         {"tokka: wrote k.mid: 2 steps, 1 note, ", "tokka: wrote s.mid: 2 steps, 1 note, ",
          "tokka: wrote o.mid: 2 steps, 0 notes (the pattern has no voice for the overhead file), ",
          "tokka: feel: no humanising (Non), plain: the drums sit ", "tokka: again: tokka --seed "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        const RunResult r = runBinary(dir, c.answers);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(r.err.substr(at, end - at));
        }
        ASSERT_EQ(lines.size(), c.summary.size()) << r.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].substr(0, c.summary[i].size()), c.summary[i]);
        }
        for (const auto& f : c.files) {
            std::string error;
            const Bytes bytes = readBytes(dir + "/" + f);
            EXPECT_TRUE(readMidi(bytes, error).has_value()) << f << ": " << error;
            expectRealReaderAgrees(dir + "/" + f);
        }
    }
}

TEST_F(Binary, PatternWithoutStepsGivesThe129ByteFile)
{
    // A heading and no step lines: the pattern is valid and the run succeeds, with a file that
    // holds only the fixed events.
    writeFile(dir + "/empty.txt", "A only a heading\n");
    const RunResult r = runBinary(dir, "empty.txt 0 e.mid 0 0 120");
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes expected =
        hexBytes("4D 54 68 64 00 00 00 06 00 01 00 02 01 E0 4D 54 72 6B 00 00 00 17 00 FF 03 00 00 FF 58 04 04 02 "
                 "18 08 00 FF 51 03 07 A1 20 00 FF 2F 00 4D 54 72 6B 00 00 00 4C 00 FF 03 40");
    // The name event above announces 0x40 = 64 bytes. The bytes so far number 57, so growing to
    // 0x7A = 122 adds those 64 zeros and one more, the delta time of the event that follows.
    expected.resize(0x7A, 0);
    // A note-on for note 36 at velocity 0, then a delta of 0x78 = 120 ticks and the end of the
    // track. These 7 bytes make 129, which agrees with the track length: 53 bytes up to its body
    // and 0x4C = 76 in it.
    const Bytes tail = hexBytes("99 24 00 78 FF 2F 00");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_BYTES(readBytes(dir + "/e.mid"), expected);
    expectRealReaderAgrees(dir + "/e.mid");
}

// Every message the tool can end with: its exit status, standard output exactly
// the prompts and the message, the detail line, and a file that was there before
// left byte for byte as it was, with no temporary file beside it.
TEST_F(Binary, EveryErrorPathLosesNothing)
{
    // The first value, 8, is over the velocity jitter's range of 0..7, and TOKKA3.DAT ends after
    // three of its ten values. TOKKA2.DAT is left out on purpose: preset choice 2 is the
    // missing-file case.
    writeFile(dir + "/TOKKA1.DAT", "8,0,0,0,0,0,0,0,0,0\n");
    writeFile(dir + "/TOKKA3.DAT", "1,2,3\n");
    // The fault is on the third line, after a good step, so the expected ":3" shows that lines are
    // counted from 1 with the heading included.
    writeFile(dir + "/bad.txt", "A head\n1,0,0,0,0,0,0,0,0,0,0,0\n1,0,0\n");
    writeFile(dir + "/range.txt", "A head\n1,0,0,0,0,0,0,0,0,0,0,0\n1,0,0,12,0,0,0,0,0,0,0,0\n");
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    // The target is relative to the link's own directory, so link.mid and out.mid are one file
    // under two names.
    ASSERT_EQ(symlink("out.mid", (dir + "/link.mid").c_str()), 0);
    // MIDI patterns a pattern cannot come from.
    const std::string header = "MThd" + std::string("\0\0\0\6\0\1\0\1\1\xE0", 10);
    // Delta 0, note-on on channel 10, note 36, velocity 100. The explicit length is needed because
    // the literal starts with a zero byte, which would otherwise end the string at once; the same
    // holds for the other byte strings here.
    const std::string kick = std::string("\0\x99\x24\x64", 4);
    const std::string end = std::string("\0\xFF\x2F\0", 4);
    // Writes the chunk length as three zero bytes and one byte of size, so the events must stay
    // under 256 bytes.
    auto track = [](const std::string& events) {
        return "MTrk" + std::string(3, '\0') + static_cast<char>(events.size()) + events;
    };
    // The division is the last two of the header's 14 bytes. A first byte with its top bit set
    // means SMPTE time: 0xE7 is -25, for 25 frames a second, and 0x28 is 40 ticks a frame.
    writeFile(dir + "/smpte.mid", header.substr(0, 12) + "\xE7\x28" + track(kick + end));
    // Byte 9 is the low byte of the format field, so only the format changes, from 1 to 2.
    writeFile(dir + "/format2.mid", header.substr(0, 9) + "\x02" + header.substr(10) + track(kick + end));
    writeFile(dir + "/piano.mid", header + track(std::string("\0\x90\x3C\x64", 4) + end));
    // The whole file is 14 + 8 + 8 = 30 bytes. Cut to 25, the track chunk at byte 14 still claims
    // 8 bytes but has 3.
    writeFile(dir + "/cut.mid", (header + track(kick + end)).substr(0, 25));
    // The delta time runs over five bytes, 81 82 83 84 05, and starts at byte 22, after the
    // 14-byte header and the 8-byte track head.
    writeFile(dir + "/five.mid", header + track(std::string("\x81\x82\x83\x84\x05\x99\x24\x64", 8) + end));
    // After the delta at byte 22 comes 0x24, a data byte, where the first event of a track must
    // give its status.
    writeFile(dir + "/norun.mid", header + track(std::string("\0\x24\x64", 3) + end));
    // The delta 9E 80 00 is 30 * 16384 = 491520 ticks, or 4096 steps of 120. The second kick
    // therefore falls one step past the limit, and filling its bar of 16 steps gives the 4112 in
    // the message.
    writeFile(dir + "/long.mid", header + track(kick + std::string("\x9E\x80\x00\x99\x24\x64", 6) + end));
    const std::string single = kSingleFileHead;
    const std::string fourMic = kFourMicHead;
    const std::string toOutput = kAskInput + kAskFourMic + kAskOutput;
    // out is the whole of standard output, so it also pins when a run is refused: a bad text
    // pattern only after the tempo, an output that is the pattern right at its own question.
    // mentions is a fragment of the detail line.
    const struct {
        const char* name;
        std::string answers;
        std::string out;
        const char* mentions;
    } cases[] = {
        {"pattern missing", "nope.txt 0 out.mid 0 0 120", kAskInput + "ERROR!! FILE DOES'NT EXIST!", "nope.txt"},
        {"preset file missing", "p.txt 0 out.mid 0 2 120", single + "ERROR!! FILE DOES'NT EXIST!", "TOKKA2.DAT"},
        {"fourMic not a number", "p.txt yes", kAskInput + kAskFourMic + "ERROR!! Wrong value!", "'yes'"},
        {"output name missing", "p.txt 0", toOutput + "ERROR!! Wrong value!", "no output file name"},
        {"preset choice 7", "p.txt 0 out.mid 0 7", single + "ERROR!! Wrong value!", "preset choice 7"},
        {"tempo missing", "p.txt 0 out.mid 0 0", single + kAskTempo + "ERROR!! Wrong value!", "tempo"},
        {"customise 9", "p.txt 0 out.mid 0 4 9",
         single + customisePrompts(1) + "ERROR!! Your setted pram. is wrong value!", "velocity variation 9"},
        {"tempo 30", "p.txt 0 out.mid 0 0 30", single + kAskTempo + "ERROR!! Minimum tempo is 40.", "tempo 30"},
        {"tempo 300", "p.txt 0 out.mid 0 0 300", single + kAskTempo + "ERROR!! Maximum tempo is 255.", "tempo 300"},
        {"preset value 8", "p.txt 0 out.mid 0 1 120", single + "TOKKA DATA ERROR!! ", "TOKKA1.DAT: field 1"},
        {"preset too short", "p.txt 0 out.mid 0 3 120", single + "TOKKA DATA ERROR!! ", "TOKKA3.DAT: field 4: missing"},
        {"malformed pattern", "bad.txt 0 out.mid 0 0 120", single + kAskTempo + "DATA ERROR!!",
         "bad.txt:3: expected 12 levels, found 3"},
        {"malformed pattern, 4-mic", "bad.txt 1 k.mid s.mid out.mid 0 0 120", fourMic + kAskTempo + "DATA ERROR!!",
         "bad.txt:3"},
        {"output is the pattern", "p.txt 0 ./p.txt", toOutput + "ERROR!! CAN'T WRITE FILE!", "is the pattern file"},
        {"level out of range", "range.txt 0 out.mid 0 0 120", single + kAskTempo + "DATA ERROR!!",
         "range.txt:3: level 12 in column 4 out of range 0..9"},
        {"output under a file", "p.txt 0 out.mid/x.mid 0 0 120", single + kAskTempo + "ERROR!! CAN'T WRITE FILE!",
         "Not a directory"},
        {"output in a missing directory", "p.txt 0 missing/out.mid 0 0 120",
         single + kAskTempo + "ERROR!! CAN'T WRITE FILE!", "No such file or directory"},
        {"output is a directory", "p.txt 0 sub 0 0 120", single + kAskTempo + "ERROR!! CAN'T WRITE FILE!",
         "Is a directory"},
        {"output device full", "p.txt 0 /dev/full 0 0 120", single + kAskTempo + "ERROR!! CAN'T WRITE FILE!",
         "No space left on device"},
        {"4-mic, snare unwritable", "p.txt 1 k.mid none/s.mid out.mid 0 0 120",
         fourMic + kAskTempo + "ERROR!! CAN'T WRITE FILE!", "none/s.mid"},
        // Two outputs of one run that mean one file: the later would hold the
        // only take. Refused where the second is named, by any spelling.
        {"4-mic, snare is the kick by another spelling", "p.txt 1 out.mid ./out.mid o.mid 0 0 120",
         kAskInput + kAskFourMic + kAskKick + kAskSnare + "ERROR!! CAN'T WRITE FILE!",
         "output file './out.mid' is the same file as the output 'out.mid'"},
        {"4-mic, overhead a link to the kick", "p.txt 1 out.mid s.mid link.mid 0 0 120",
         kAskInput + kAskFourMic + kAskKick + kAskSnare + kAskOverhead + "ERROR!! CAN'T WRITE FILE!",
         "is the same file as the output 'out.mid'"},
        // A MIDI file that no grid makes a pattern of is refused at its question.
        {"MIDI pattern with SMPTE time", "smpte.mid 0 out.mid 0 0 120", kAskInput + "DATA ERROR!!",
         "smpte.mid: its time is in SMPTE frames"},
        {"MIDI pattern of format 2", "format2.mid 0 out.mid 0 0 120", kAskInput + "DATA ERROR!!",
         "format2.mid: a format 2 file"},
        {"MIDI pattern without drums", "piano.mid 0 out.mid 0 0 120", kAskInput + "DATA ERROR!!",
         "piano.mid: no drum notes on channel 10; it has notes on channel 1"},
        {"MIDI pattern cut short", "cut.mid 0 out.mid 0 0 120", kAskInput + "DATA ERROR!!",
         "cut.mid: byte 14: the chunk's length says 8 bytes"},
        {"MIDI pattern with a five-byte number", "five.mid 1 k.mid s.mid out.mid 0 0 120", kAskInput + "DATA ERROR!!",
         "five.mid: byte 22: a variable-length number of more than 4 bytes"},
        {"MIDI pattern with running status and no status", "norun.mid 0 out.mid 1 0 120", kAskInput + "DATA ERROR!!",
         "norun.mid: byte 23: running status with no status before it"},
        {"MIDI pattern of more than 4096 steps", "long.mid 0 out.mid 0 0 120", kAskInput + "DATA ERROR!!",
         "long.mid: more than 4096 steps (4112 to the end of its last bar)"},
        {"4-mic, a new file named twice", "p.txt 1 k.mid sub/../k.mid o.mid 0 0 120",
         kAskInput + kAskFourMic + kAskKick + kAskSnare + "ERROR!! CAN'T WRITE FILE!",
         "each output needs a file of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, so damage done by one case cannot fail or hide in the
        // next.
        writeFile(dir + "/out.mid", kKeep);
        // The case that names a new file twice needs k.mid absent, and the listing below must not
        // find one from an earlier case. Where there is none the call fails harmlessly.
        unlink((dir + "/k.mid").c_str());
        const RunResult r = runBinary(dir, c.answers);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        expectDetailLine(r, c.mentions);
        EXPECT_EQ(readFile(dir + "/out.mid"), kKeep);
        EXPECT_EQ(readFile(dir + "/p.txt"), kPattern);
        // A 4-mic run whose later file cannot be written writes none of the three.
        EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"TOKKA1.DAT", "TOKKA3.DAT", "bad.txt", "cut.mid", "five.mid",
                                                          "format2.mid", "link.mid", "long.mid", "norun.mid", "out.mid",
                                                          "p.txt", "piano.mid", "range.txt", "smpte.mid", "sub"}))
            << "files were left behind";
    }
    // A rejected run creates no output of its own either.
    unlink((dir + "/out.mid").c_str());
    // The tempo is the last answer, so the output name has already been accepted when the run is
    // refused.
    runBinary(dir, "p.txt 0 out.mid 0 0 30");
    EXPECT_FALSE(exists("out.mid"));
}

// Answers the dialogue never asked for are named: an answer file for
// straight time used with shuffle leaves its genre shifts and tempo, and the
// run takes the rock shift as its tempo.
TEST_F(Binary, AnswersLeftOverAreNamed)
{
    // A shuffle grid takes seven values, 1 to 7, so 50 lands on the tempo question; it lies within
    // 40..255 and the run succeeds. The exact match below also shows that -q drops the summary
    // line but not this notice.
    const RunResult r = runBinary(dir, "p.txt 0 out.mid 1 4 1 2 3 4 5 6 7 50 9 -10 120\n", {"-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tokka: 3 answers were not used: 9 -10 120\n");
    const RunResult one = runBinary(dir, "p.txt 0 out.mid 0 0 120 120", {"-q"});
    EXPECT_EQ(one.err, "tokka: 1 answer was not used: 120\n");
    // Blank lines at the end are not answers and bring no notice.
    EXPECT_EQ(runBinary(dir, "p.txt 0 out.mid 0 0 120\n\n", {"-q"}).err, "");
}

TEST_F(Binary, InputEndingAtOnceNeverHangs)
{
    ProcessSpec s;
    s.dir = dir;
    s.timeoutSeconds = 60;
    const ProcessResult r = runProcess(s);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, kAskInput + "ERROR!! FILE DOES'NT EXIST!");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\ntokka: no pattern file name given: the input ended\n");
}

TEST_F(Binary, OutputNamingThePatternIsRefused)
{
    ASSERT_EQ(symlink("p.txt", (dir + "/link.txt").c_str()), 0);
    // A hard link has no target to resolve; it can be recognised only by file identity, not by
    // comparing paths.
    ASSERT_EQ(link((dir + "/p.txt").c_str(), (dir + "/hard.txt").c_str()), 0);
    for (const char* name : {"p.txt", "./p.txt", "link.txt", "hard.txt"}) {
        SCOPED_TRACE(name);
        std::string answers = "p.txt 0 ";
        answers += name;
        const RunResult r = runBinary(dir, answers + " 0 0 120");
        EXPECT_EQ(r.out, kAskInput + kAskFourMic + kAskOutput + "ERROR!! CAN'T WRITE FILE!");
        EXPECT_EQ(r.status, 1);
        expectDetailLine(r, "is the pattern file");
        EXPECT_EQ(readFile(dir + "/p.txt"), kPattern);
    }
    const RunResult r = runBinary(dir, "p.txt 1 k.mid s.mid ./p.txt 0 0 120");
    // The expected text is the 4-mic prompts cut off before the shuffle question: the third output
    // name is refused as soon as it is given. The kick and snare names were accepted by then, yet
    // no k.mid may exist.
    EXPECT_EQ(r.out, kFourMicHead.substr(0, kFourMicHead.find(kAskShuffle)) + "ERROR!! CAN'T WRITE FILE!");
    EXPECT_EQ(readFile(dir + "/p.txt"), kPattern);
    EXPECT_FALSE(exists("k.mid"));
}

TEST_F(Binary, ReplacesAnExistingFileWholeAndKeepsItsMode)
{
    // Far longer than the new take, so writing over the start alone would leave old bytes after
    // the last track.
    writeFile(dir + "/out.mid", std::string(5000, 'x'));
    // Set by chmod, which the umask does not alter, so the mode compared at the end is exactly
    // this one.
    ASSERT_EQ(chmod((dir + "/out.mid").c_str(), 0640), 0);
    const RunResult r = runBinary(dir, "p.txt 0 out.mid 0 0 120");
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes bytes = readBytes(dir + "/out.mid");
    std::string error;
    EXPECT_TRUE(readMidi(bytes, error).has_value()) << error;
    struct stat st {};
    ASSERT_EQ(stat((dir + "/out.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left beside it.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"out.mid", "p.txt"}));
}

TEST_F(Binary, WritesThroughASymbolicLink)
{
    ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
    writeFile(dir + "/real/target.mid", kKeep);
    // The target is relative and in another directory, so it has to be resolved from where the
    // link stands.
    ASSERT_EQ(symlink("real/target.mid", (dir + "/out.mid").c_str()), 0);
    const RunResult r = runBinary(dir, "p.txt 0 out.mid 0 0 120");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could not tell a kept link from a
    // regular file put in its place.
    ASSERT_EQ(lstat((dir + "/out.mid").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The sum is 146 bytes, against the 26 of kKeep, so the size alone shows that the target was
    // rewritten.
    EXPECT_EQ(readBytes(dir + "/real/target.mid").size(), 122u + 4 * 4 + 1 + 7);
}

TEST_F(Binary, NamesOfAnyLengthAreUsedWhole)
{
    // 204 characters with the extension, within the 255 bytes that common file systems allow for
    // one name.
    const std::string name = std::string(200, 'n') + ".mid";
    const RunResult r = runBinary(dir, "p.txt 0 " + name + " 0 0 120");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(name));
    expectRealReaderAgrees(dir + "/" + name);
}

// On a terminal each question shows before its answer is read: a user who
// types only what has been asked gets every question, and the run. The
// prompts are written out only before a read that could wait, so an
// answer file costs one write; a terminal must not pay for that.
TEST_F(Binary, OnATerminalEveryQuestionShowsBeforeItsAnswer)
{
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        ::execl(builtBinary(), builtBinary(), "--seed", "3", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    // Reads what the terminal shows until text appears; false after a minute.
    auto waitFor = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (shown.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pollfd ready{terminal, POLLIN, 0};
            if (::poll(&ready, 1, 100) == 1) {
                char piece[512];
                const ssize_t n = ::read(terminal, piece, sizeof piece);
                if (n <= 0) {
                    return false;
                }
                shown.append(piece, static_cast<std::size_t>(n));
            }
        }
        return true;
    };
    const struct {
        const char* question;
        const char* answer;
    } dialogue[] = {
        {"Input file (Text data)? ", "p.txt"},
        {"4-Mic. Sim. 1 or ather num. ? 1=yes ", "0"},
        {"Output file (Midi data)? ", "out.mid"},
        {"Shufle 1 or any other .num ? 1=yes ", "0"},
        {"1=Tokka[1] 2=Tokka[2] 3=Tokka[3] 4=Now customize 0=Non ", "0"},
        {"Tempo?", "120"},
    };
    for (const auto& step : dialogue) {
        SCOPED_TRACE(step.question);
        ASSERT_TRUE(waitFor(step.question)) << "shown so far:\n" << shown;
        shown.clear();
        const std::string line = std::string(step.answer) + "\n";
        ASSERT_EQ(::write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    EXPECT_TRUE(waitFor("tokka: wrote out.mid")) << shown;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(exists("out.mid"));
}

} // namespace
} // namespace tokka
