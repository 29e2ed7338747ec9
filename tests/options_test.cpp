// The command line through the real binary: help, version and bad arguments
// ask nothing; --seed makes a take again; the summary tells what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <unistd.h>

#include "prompts.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;

// Two steps: kick and snare, then the closed hi-hat alone.
const std::string kPattern = "5,7,0,0,0,0,0,0,0,0,0,0\n0,0,0,9,0,0,0,0,0,0,0,0\n";

struct Options : ::testing::Test {
    void SetUp() override { writeFile(dir + "/p.txt", kPattern); }
    ProcessResult run(std::vector<std::string> args, const std::string& answers) const
    {
        ProcessSpec s;
        s.dir = dir;
        s.args = std::move(args);
        s.input = answers;
        s.timeoutSeconds = 60;
        return runProcess(s);
    }
    TempDir temp;
    const std::string dir = temp.path;
};

TEST_F(Options, HelpVersionAndBadArgumentsAskNothing)
{
    const std::string usageLine = "usage: tokka [--seed N] [--on-grid] [--no-blend] [--drift MS] [--natural]\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string outStart; // all of standard output, or how it starts when it ends in "..."
        std::string err;
    } cases[] = {
        {{"--help"}, 0, usageLine + "...", ""},
        {{"-h"}, 0, usageLine + "...", ""},
        {{"--version"}, 0, "tokka " TOKKA_VERSION "\n", ""},
        {{"--frobnicate"}, 2, "", "tokka: unknown argument '--frobnicate' (try 'tokka --help')\n"},
        {{"p.txt"}, 2, "", "tokka: unknown argument 'p.txt' (try 'tokka --help')\n"},
        {{"--seed"}, 2, "", "tokka: --seed needs a value (try 'tokka --help')\n"},
        {{"--seed", "x1"}, 2, "", "tokka: --seed 'x1' is not a whole number 0..4294967295 (try 'tokka --help')\n"},
        {{"--seed", "-1"}, 2, "", "tokka: --seed '-1' is not a whole number 0..4294967295 (try 'tokka --help')\n"},
        {{"--seed=4294967296"},
         2,
         "",
         "tokka: --seed '4294967296' is not a whole number 0..4294967295 (try 'tokka --help')\n"},
        {{"-q", "--seed", ""}, 2, "", "tokka: --seed '' is not a whole number 0..4294967295 (try 'tokka --help')\n"},
        {{"--drift"}, 2, "", "tokka: --drift needs a value (try 'tokka --help')\n"},
        {{"--on-grid", "--drift", "x"},
         2,
         "",
         "tokka: --drift 'x' is not a number of milliseconds 0..30 (try 'tokka --help')\n"},
        {{"--drift", "30.5"},
         2,
         "",
         "tokka: --drift '30.5' is not a number of milliseconds 0..30 (try 'tokka --help')\n"},
        {{"--drift=-1"}, 2, "", "tokka: --drift '-1' is not a number of milliseconds 0..30 (try 'tokka --help')\n"},
        {{"--drift", "1.2.3"},
         2,
         "",
         "tokka: --drift '1.2.3' is not a number of milliseconds 0..30 (try 'tokka --help')\n"},
        {{"--drum-channel", "0"}, 2, "", "tokka: --drum-channel '0' is not a channel 1..16 (try 'tokka --help')\n"},
        {{"--drum-channel=17"}, 2, "", "tokka: --drum-channel '17' is not a channel 1..16 (try 'tokka --help')\n"},
        {{"--to-pattern"}, 2, "", "tokka: --to-pattern needs a value (try 'tokka --help')\n"},
        {{"--learn-preset="}, 2, "", "tokka: --learn-preset needs a file (try 'tokka --help')\n"},
        {{"--shuffle"},
         2,
         "",
         "tokka: --shuffle goes with --to-pattern, --learn-preset or --humanise; a run asks for it (try 'tokka "
         "--help')\n"},
        {{"--to-pattern", "p.mid", "--learn-preset", "p.mid"},
         2,
         "",
         "tokka: --to-pattern, --learn-preset and --humanise each read a file of their own: give one (try 'tokka "
         "--help')\n"},
        {{"--", "p.txt"}, 2, "", "tokka: unexpected argument 'p.txt': the files are asked for (try 'tokka --help')\n"},
        {{"--seed", "1", "--seed=2"}, 2, "", "tokka: --seed is given twice (try 'tokka --help')\n"},
        {{"--drift", "2", "--drift", "2"}, 2, "", "tokka: --drift is given twice (try 'tokka --help')\n"},
        {{"--to-pattern", "p.mid", "--seed", "1"},
         2,
         "",
         "tokka: --seed goes with a run, not with --to-pattern (try 'tokka --help')\n"},
        {{"--natural", "--learn-preset", "p.mid"},
         2,
         "",
         "tokka: --natural goes with a run, not with --learn-preset (try 'tokka --help')\n"},
        {{"--learn-preset", "p.mid", "--on-grid"},
         2,
         "",
         "tokka: --on-grid goes with a run, not with --learn-preset (try 'tokka --help')\n"},
        {{"--learn-preset", "p.mid", "--drift=3"},
         2,
         "",
         "tokka: --drift goes with a run, not with --learn-preset (try 'tokka --help')\n"},
        {{"--no-blend", "--to-pattern=p.mid"},
         2,
         "",
         "tokka: --no-blend goes with a run, not with --to-pattern (try 'tokka --help')\n"},
        {{"--seed", "++1"}, 2, "", "tokka: --seed '++1' is not a whole number 0..4294967295 (try 'tokka --help')\n"},
        {{"--learn-preset", "-q"}, 2, "", "tokka: --learn-preset needs a file (try 'tokka --help')\n"},
        {{"--humanise", "p.txt"},
         2,
         "",
         "tokka: --humanise needs -o OUT, or --4-mic KICK SNARE REST (try 'tokka --help')\n"},
        {{"-o", "x.mid"}, 2, "", "tokka: -o goes with --humanise (try 'tokka --help')\n"},
        {{"--humanise", "p.txt", "-o", "a.mid", "--4-mic", "k", "s", "r"},
         2,
         "",
         "tokka: -o and --4-mic each name the outputs: give one (try 'tokka --help')\n"},
        {{"--humanise", "p.txt", "--4-mic", "k", "s"},
         2,
         "",
         "tokka: --4-mic needs three files: the kick's, the snare's and the rest's (try 'tokka --help')\n"},
        {{"--humanise", "p.txt", "-o", "a.mid", "--on-grid"},
         2,
         "",
         "tokka: --on-grid goes with --plain: --humanise plays with --natural's feel (try 'tokka --help')\n"},
        {{"--humanise", "p.txt", "-o", "a.mid", "--plain", "--natural"},
         2,
         "",
         "tokka: --plain and --natural each choose the feel: give one (try 'tokka --help')\n"},
        {{"--humanise", "p.txt", "-o", "a.mid", "--tempo", "300"},
         2,
         "",
         "tokka: --tempo '300' is not a tempo 40..255 (try 'tokka --help')\n"},
        {{"--groove", "g.groove", "--natural"},
         2,
         "",
         "tokka: --natural goes without --groove: a groove plays a feel of its own (try 'tokka --help')\n"},
        {{"--drift", "4", "--groove", "g.groove"},
         2,
         "",
         "tokka: --drift goes without --groove: a groove plays a feel of its own (try 'tokka --help')\n"},
        {{"--humanise", "p.txt", "-o", "a.mid", "--groove", "g.groove", "--preset", "funk"},
         2,
         "",
         "tokka: --preset and --groove each choose the feel: give one (try 'tokka --help')\n"},
        {{"--to-pattern", "x.mid", "--groove", "g.groove"},
         2,
         "",
         "tokka: --groove goes with a run, not with --to-pattern (try 'tokka --help')\n"},
        {{"--", "--help"},
         2,
         "",
         "tokka: unexpected argument '--help': the files are asked for (try 'tokka --help')\n"},
        {{"--amount", "250"},
         2,
         "",
         "tokka: --amount '250' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka --help')\n"},
        {{"--amount", "-5"},
         2,
         "",
         "tokka: --amount '-5' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka --help')\n"},
        {{"--amount", "ten"},
         2,
         "",
         "tokka: --amount 'ten' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka --help')\n"},
        {{"--amount", ""},
         2,
         "",
         "tokka: --amount '' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka --help')\n"},
        {{"--amount", "timing=50,timing=60"},
         2,
         "",
         "tokka: --amount 'timing=50,timing=60' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka "
         "--help')\n"},
        {{"--amount", "timing=50,tempo=3"},
         2,
         "",
         "tokka: --amount 'timing=50,tempo=3' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka "
         "--help')\n"},
        {{"--amount", "timing="},
         2,
         "",
         "tokka: --amount 'timing=' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka --help')\n"},
        {{"--amount", "timing=50,"},
         2,
         "",
         "tokka: --amount 'timing=50,' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka --help')\n"},
        {{"--amount", "velocity=201%"},
         2,
         "",
         "tokka: --amount 'velocity=201%' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka --help')\n"},
        {{"--amount", "50%%"},
         2,
         "",
         "tokka: --amount '50%%' is not a percentage 0..200, nor timing=P,velocity=Q (try 'tokka --help')\n"},
        {{"--swing", "80"}, 2, "", "tokka: --swing '80' is not a percentage 50..75 (try 'tokka --help')\n"},
        {{"--swing", "49.9"}, 2, "", "tokka: --swing '49.9' is not a percentage 50..75 (try 'tokka --help')\n"},
        {{"--swing", "x"}, 2, "", "tokka: --swing 'x' is not a percentage 50..75 (try 'tokka --help')\n"},
        {{"--swing-sixteenths", "76%"},
         2,
         "",
         "tokka: --swing-sixteenths '76%' is not a percentage 50..75 (try 'tokka --help')\n"},
        {{"--swing", "60", "--swing-sixteenths", "55"},
         2,
         "",
         "tokka: --swing and --swing-sixteenths each swing the grid: give one (try 'tokka --help')\n"},
        {{"--humanise", "p.txt", "-o", "a.mid", "--shuffle", "--swing", "60"},
         2,
         "",
         "tokka: --swing swings straight sixteenths, and --shuffle is a grid of its own: give one (try 'tokka "
         "--help')\n"},
        {{"--to-pattern", "x.mid", "--amount", "50"},
         2,
         "",
         "tokka: --amount goes with a run, not with --to-pattern (try 'tokka --help')\n"},
        {{"--learn-groove", "x.mid", "--swing", "60"},
         2,
         "",
         "tokka: --swing goes with a run, not with --learn-groove (try 'tokka --help')\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProcessResult r = run(c.args, "p.txt 0 out.mid 0 0 120\n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        const bool prefix = c.outStart.size() > 3 && c.outStart.compare(c.outStart.size() - 3, 3, "...") == 0;
        if (prefix) {
            EXPECT_EQ(r.out.substr(0, c.outStart.size() - 3), c.outStart.substr(0, c.outStart.size() - 3));
        } else {
            EXPECT_EQ(r.out, c.outStart);
        }
        EXPECT_EQ(r.out.find(kAskInput), std::string::npos) << "asked a question";
        EXPECT_NE(access((dir + "/out.mid").c_str(), F_OK), 0) << "wrote a file";
    }
}

// A file option takes its file after an option that stands between them.
TEST_F(Options, AFileOptionTakesItsFileAfterAnotherOption)
{
    // The program runs in the temporary directory, so this path has to lead to the example from
    // there and not just from the directory the tests start in.
    const std::string drums = TOKKA_SOURCE_DIR "/examples/drums.midi";
    // The usual order, with the file directly after its option, sets the output that the other
    // orders must repeat. The assertion stops the test on failure, because matching the output of
    // a failed run would prove nothing.
    const ProcessResult plain = run({"--shuffle", "--to-pattern", drums, "-q"}, "");
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The first list puts one option between --to-pattern and its file, the second puts two there.
    // The element type is spelled out so that the braces form a list the loop can walk.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--to-pattern", "--shuffle", drums, "-q"},
                                                 std::vector<std::string>{"--to-pattern", "-q", "--shuffle", drums}}) {
        const ProcessResult r = run(args, "");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, plain.out);
    }
}

TEST_F(Options, HelpNamesTheManualAndSaysWhyItCannotBeWritten)
{
    const ProcessResult help = run({"--help"}, "");
    EXPECT_NE(help.out.find("tokka(1)"), std::string::npos) << help.out;
    // The manual covers every option the help names, in its own spelling (roff's \-\- for --).
    const std::string manual = readFile(TOKKA_SOURCE_DIR "/docs/tokka.1").value_or("");
    for (std::size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
        const std::size_t end = help.out.find_first_of(" ]|=',\n", at);
        std::string option = help.out.substr(at, end - at);
        if (option.size() <= 2) {
            continue;
        }
        std::string spelled;
        for (const char c : option) {
            spelled += c == '-' ? "\\-" : std::string(1, c);
        }
        EXPECT_NE(manual.find(spelled), std::string::npos) << option << " is not in the manual";
    }
    ProcessSpec full;
    full.dir = dir;
    full.args = {"--help"};
    full.stdoutPath = "/dev/full";
    const ProcessResult r = runProcess(full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tokka: cannot write the help text: No space left on device\n");
    // "--" ends the options: what follows it is the dialogue's, as without it.
    const ProcessResult ended = run({"-q", "--"}, "p.txt 0 out.mid 0 0 120\n");
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.out, kSingleFileHead + kAskTempo);
}

TEST_F(Options, TheSameSeedMakesTheSameTakeAndAnotherSeedAnother)
{
    // Humanised enough that two seeds cannot give the same bytes.
    const std::string answers = "p.txt 1 k.mid s.mid o.mid 0 4 7 10 30 10 30 10 30 0 0 0 120\n";
    // Runs once with the given seed and reads the three files back at once, since the next call
    // writes over the same names. The checks inside are EXPECT because ASSERT returns without a
    // value, which a lambda that returns the files cannot do.
    const auto take = [&](const std::string& seed) {
        const ProcessResult r = run({"--seed", seed, "-q"}, answers);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return std::vector<Bytes>{readBytes(dir + "/k.mid"), readBytes(dir + "/s.mid"), readBytes(dir + "/o.mid")};
    };
    const std::vector<Bytes> first = take("1766462400");
    // The clock moves on; the take must not.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The wait of 1100 ms is longer than the one-second step of std::time, so a take that still
    // drew on the clock in whole seconds would have a different seed by now.
    EXPECT_EQ(take("1766462400"), first);
    // Neighbouring seeds differ by one, so this also fails if the low bit of the seed is lost on
    // its way to the generator.
    EXPECT_NE(take("1766462401"), first);
    EXPECT_NE(take("0"), first);
    // 4294967295 is 2^32 - 1, the highest seed accepted; the next number up is refused among the
    // bad arguments above.
    EXPECT_EQ(take("4294967295"), take("4294967295"));
    // A leading '+' reads as every number option reads it.
    EXPECT_EQ(take("+1766462400"), first);
    // Only the exit status is compared: these runs have no --seed, so their bytes may change with
    // the clock. Both numbers lie inside the ranges the refusals quote, 0..30 and 1..16.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--drift", "+3"}, std::vector<std::string>{"--drum-channel", "+10"}}) {
        EXPECT_EQ(run(args, answers).status, 0) << args[0];
    }
}

// The seed cannot be seen from outside in a quiet run, so the test reads the clock before and
// after it and then replays each second in between with --seed. One of them must give the same
// bytes.
TEST_F(Options, WithoutASeedTheClockSeedsTheTake)
{
    const std::string answers = "p.txt 0 out.mid 0 4 7 10 30 10 30 10 30 0 0 0 120\n";
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const ProcessResult clocked = run({"-q"}, answers);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    ASSERT_EQ(clocked.status, 0) << clocked.err;
    // Kept in memory before the search, because each replay writes its own out.mid over this one.
    const Bytes take = readBytes(dir + "/out.mid");
    bool found = false;
    // Both ends are included, as the run may have read the clock in either second. With before
    // 1000 and after 1001 it tries seed 1000, and 1001 only if 1000 did not match.
    for (std::uint32_t second = before; second <= after && !found; ++second) {
        ASSERT_EQ(run({"-q", "--seed", std::to_string(second)}, answers).status, 0);
        found = readBytes(dir + "/out.mid") == take;
    }
    EXPECT_TRUE(found) << "no second from " << before << " to " << after << " gives the take";
}

TEST_F(Options, SummaryTellsWhatEachFileHolds)
{
    const std::string kUnmoved = "tokka: feel: no humanising (Non), plain: the drums sit 0.0 ms behind the band on "
                                 "average, 0.0 ms at most; --natural or --on-grid plays them on the grid";
    writeFile(dir + "/hat.txt", "0,0,0,9,0,0,0,0,0,0,0,0\n");
    const struct {
        std::string answers;
        std::vector<std::string> files;
        std::vector<std::string> lines;
    } cases[] = {
        {"p.txt 0 out.mid 0 0 120",
         {"out.mid"},
         {"tokka: wrote out.mid: 2 steps, 3 notes, 0.38 s at 120 BPM (seed 42)", kUnmoved,
          "tokka: again: tokka --seed 42, with the same answers"}},
        {"p.txt 0 out.mid 1 0 90",
         {"out.mid"},
         {"tokka: wrote out.mid: 2 steps, 3 notes, 0.39 s at 90 BPM (seed 42)", kUnmoved,
          "tokka: again: tokka --seed 42, with the same answers"}},
        {"hat.txt 1 k.mid s.mid o.mid 0 0 60",
         {"k.mid", "s.mid", "o.mid"},
         {"tokka: wrote k.mid: 1 step, 0 notes (the pattern has no kick), 0.50 s at 60 BPM (seed 42)",
          "tokka: wrote s.mid: 1 step, 0 notes (the pattern has no snare), 0.50 s at 60 BPM (seed 42)",
          "tokka: wrote o.mid: 1 step, 1 note, 0.50 s at 60 BPM (seed 42)", kUnmoved,
          "tokka: again: tokka --seed 42, with the same answers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        const ProcessResult r = run({"--seed", "42"}, c.answers);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string expected;
        for (const std::string& line : c.lines) {
            expected += line + "\n";
        }
        // Apart from the prompts, the summary starts at once; on the same
        // screen it first ends the last prompt's line.
        EXPECT_EQ(r.err, expected);
        ProcessSpec shared;
        shared.dir = dir;
        shared.args = {"--seed", "42"};
        shared.input = c.answers;
        shared.errToOut = true;
        const ProcessResult together = runProcess(shared);
        const std::string prompts = c.answers[0] == 'h' ? kFourMicHead : kSingleFileHead;
        EXPECT_EQ(together.out, prompts + kAskTempo + "\n" + expected);
        // The figures are those of the files: sounding note-ons, and the length to the end of the track.
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            std::string error;
            const auto midi = readMidi(readBytes(dir + "/" + c.files[i]), error);
            ASSERT_TRUE(midi.has_value()) << error;
            const std::size_t notes = soundingNoteOns(*midi);
            EXPECT_NE(c.lines[i].find(", " + std::to_string(notes) + (notes == 1 ? " note" : " notes")),
                      std::string::npos);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, ", %.2f s at",
                          static_cast<double>(midi->drumEndTick) * midi->tempo / 480 / 1e6);
            EXPECT_NE(c.lines[i].find(seconds), std::string::npos) << seconds;
        }
    }
    // Quiet runs and failed runs print no summary.
    EXPECT_EQ(run({"-q"}, "p.txt 0 out.mid 0 0 120").err, "");
    EXPECT_EQ(run({"--quiet"}, "p.txt 0 out.mid 0 0 120").err, "");
    const ProcessResult failed = run({}, "p.txt 0 out.mid 0 0 30");
    EXPECT_EQ(failed.err, "\ntokka: tempo 30 is below 40\n");
}

} // namespace
} // namespace tokka
