// The dialogue's paths through the in-process entry: answers in, prompts and
// messages out, exit status, and which files were written.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "console/dialogue.h"
#include "console/run.h"
#include "detail_line.h"
#include "input/scan.h"
#include "prompts.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;

// Feeds scripted answers to the dialogue and compares what comes back. The path cases go through
// run(), which gives runTokka string streams and in-memory files, so prompts, status, error text
// and the order of writes can all be compared. The customise test calls runDialogue directly,
// because it needs the settings and parameters that the answers were turned into. The number test
// hands single tokens to wholeNumber. This pattern, a heading and two rows of twelve levels,
// serves wherever a case brings none of its own.
const std::string kPattern = "A kick snare\n5,7,0,0,0,0,0,0,0,0,0,0\n0,0,0,0,0,0,0,0,0,0,0,0\n";

// One scripted run and what it must produce. Rows are filled by position and the last three
// members default to empty, so a row may stop after written, but one that sets a later member has
// to spell out those before it.
struct DialogueCase {
    const char* name;
    std::string answers;
    // The complete standard output, compared exactly. An error message ends it without a newline.
    std::string out;
    int status;
    // An empty list is a claim too: nothing was written. Each case with status 1 makes it,
    // including the one where only the second of three outputs cannot be written.
    std::vector<std::string> written; // in order
    // Given without the leading newline, the "tokka: " prefix and the closing newline, which the
    // loop adds. Left empty, only the form of the line is checked.
    std::string detail{};             // the whole line on standard error, where it is checked
    std::string pattern{};            // p.txt, where the usual one does not serve
    // Comes after pattern, so a case that sets it passes "" there and still gets the usual
    // pattern.
    std::string unwritable{};         // a name whose write fails
};

struct Ran {
    std::string out;
    std::string err;
    int status;
    // The file store as the run left it, which is where writeOrder is read from.
    MemoryFiles files;
};

// Runs the whole program in process on the given answers. The store is taken by value, so the
// caller's copy stays as it was and the changes are seen in the returned one.
Ran run(const std::string& answers, MemoryFiles files = {})
{
    // Fills in the usual pattern only where the caller put no p.txt, so the malformed pattern of a
    // case is not overwritten.
    if (files.files.count("p.txt") == 0) {
        files.files["p.txt"] = kPattern;
    }
    std::istringstream in(answers);
    std::ostringstream out;
    std::ostringstream err;
    // The store has to be in r before the run, since access() is taken from r.files; writes made
    // through another copy would be missing from the result.
    Ran r{"", "", 0, files};
    // The callable passed last returns one constant, so what it supplies is the same in each run.
    r.status = runTokka(in, out, err, r.files.access(), [] { return std::int64_t{1767225600}; });
    r.out = out.str();
    r.err = err.str();
    return r;
}

TEST(Dialogue, Paths)
{
    // The heads hold the prompts up to and including the preset question: a refused preset 5
    // prints its error straight after single, and an accepted one goes on to kAskTempo.
    const std::string single = kSingleFileHead;
    const std::string fourMic = kFourMicHead;
    // The expected prompts stop at the question whose answer is refused, and any answers after it
    // in the script go unused. With "4 3 61 5", 4 picks customise, 3 passes, and 61 breaks the
    // range 0..60 at the second question, hence customisePrompts(2). A missing pattern file or a
    // clashing output name is refused at once, whereas a malformed pattern or a failing write is
    // reported only after the tempo prompt.
    const DialogueCase cases[] = {
        {"single file, no preset", "p.txt 0 out.mid 0 0 120", single + kAskTempo, 0, {"out.mid"}},
        {"one answer per line", "p.txt\n0\nout.mid\n0\n0\n120\n", single + kAskTempo, 0, {"out.mid"}},
        {"fourMic 2 is single file", "p.txt 2 out.mid 0 0 120", single + kAskTempo, 0, {"out.mid"}},
        {"fourMic -1 is single file", "p.txt -1 out.mid 0 0 120", single + kAskTempo, 0, {"out.mid"}},
        {"fourMic +1 is 4-mic",
         "p.txt +1 k.mid s.mid o.mid 0 0 120",
         fourMic + kAskTempo,
         0,
         {"k.mid", "s.mid", "o.mid"}},
        {"4-mic writes kick, snare, overhead",
         "p.txt 1 k.mid s.mid o.mid 0 0 120",
         fourMic + kAskTempo,
         0,
         {"k.mid", "s.mid", "o.mid"}},
        {"4-mic equal names: refused at the second",
         "p.txt 1 x.mid x.mid o.mid 0 0 120",
         kAskInput + kAskFourMic + kAskKick + kAskSnare + "ERROR!! CAN'T WRITE FILE!",
         1,
         {},
         "output file 'x.mid' is the same file as the output 'x.mid'; each output needs a file of its own"},
        {"4-mic overhead named as the kick",
         "p.txt 1 x.mid s.mid x.mid 0 0 120",
         kAskInput + kAskFourMic + kAskKick + kAskSnare + kAskOverhead + "ERROR!! CAN'T WRITE FILE!",
         1,
         {}},
        {"missing pattern file",
         "nope.txt 0 out.mid 0 0 120",
         kAskInput + "ERROR!! FILE DOES'NT EXIST!",
         1,
         {},
         "cannot open pattern file 'nope.txt': No such file or directory"},
        {"no answers at all", "", kAskInput + "ERROR!! FILE DOES'NT EXIST!", 1, {}},
        {"fourMic not a number",
         "p.txt y",
         kAskInput + kAskFourMic + "ERROR!! Wrong value!",
         1,
         {},
         "answer 'y' to the 4-mic question is not a whole number"},
        {"fourMic with trailing letters", "p.txt 12abc", kAskInput + kAskFourMic + "ERROR!! Wrong value!", 1, {}},
        {"fourMic beyond 32 bits", "p.txt 2147483648", kAskInput + kAskFourMic + "ERROR!! Wrong value!", 1, {}},
        {"fourMic at 32-bit limit", "p.txt -2147483648 out.mid 0 0 120", single + kAskTempo, 0, {"out.mid"}},
        {"input ends at fourMic", "p.txt", kAskInput + kAskFourMic + "ERROR!! Wrong value!", 1, {}},
        {"input ends at the output name",
         "p.txt 0",
         kAskInput + kAskFourMic + kAskOutput + "ERROR!! Wrong value!",
         1,
         {}},
        {"output names the pattern",
         "p.txt 0 p.txt 0 0 120",
         kAskInput + kAskFourMic + kAskOutput + "ERROR!! CAN'T WRITE FILE!",
         1,
         {},
         "output file 'p.txt' is the pattern file 'p.txt'; it is left untouched"},
        {"snare output names the pattern",
         "p.txt 1 k.mid p.txt o.mid 0 0 120",
         kAskInput + kAskFourMic + kAskKick + kAskSnare + "ERROR!! CAN'T WRITE FILE!",
         1,
         {}},
        {"input ends at the overhead name",
         "p.txt 1 k.mid s.mid",
         kAskInput + kAskFourMic + kAskKick + kAskSnare + kAskOverhead + "ERROR!! Wrong value!",
         1,
         {}},
        {"shuffle not a number",
         "p.txt 0 out.mid x",
         kAskInput + kAskFourMic + kAskOutput + kAskShuffle + "ERROR!! Wrong value!",
         1,
         {}},
        {"preset 5",
         "p.txt 0 out.mid 0 5 120",
         single + "ERROR!! Wrong value!",
         1,
         {},
         "preset choice 5 is not one of 0..4"},
        {"preset -1", "p.txt 0 out.mid 0 -1 120", single + "ERROR!! Wrong value!", 1, {}},
        {"preset not a number", "p.txt 0 out.mid 0 two", single + "ERROR!! Wrong value!", 1, {}},
        {"customise, ten questions",
         "p.txt 0 out.mid 0 4 7 60 60 60 60 60 60 -60 60 -60 120",
         single + customisePrompts(10) + kAskTempo,
         0,
         {"out.mid"}},
        {"customise, 61 ends before question 3",
         "p.txt 0 out.mid 0 4 3 61 5",
         single + customisePrompts(2) + "ERROR!! Your setted pram. is wrong value!",
         1,
         {},
         "kick offset 61 is out of range 0..60"},
        {"customise, velocity 8",
         "p.txt 0 out.mid 0 4 8",
         single + customisePrompts(1) + "ERROR!! Your setted pram. is wrong value!",
         1,
         {}},
        {"customise, rock -61",
         "p.txt 0 out.mid 0 4 0 0 0 0 0 0 0 -61",
         single + customisePrompts(8) + "ERROR!! Your setted pram. is wrong value!",
         1,
         {}},
        {"customise, not a number",
         "p.txt 0 out.mid 0 4 0 abc",
         single + customisePrompts(2) + "ERROR!! Your setted pram. is wrong value!",
         1,
         {}},
        {"customise, input ends",
         "p.txt 0 out.mid 0 4 0 0 0",
         single + customisePrompts(4) + "ERROR!! Your setted pram. is wrong value!",
         1,
         {}},
        {"customise with shuffle asks seven",
         "p.txt 0 out.mid 1 4 1 2 3 4 5 6 7 120",
         single + customisePrompts(7) + kAskTempo,
         0,
         {"out.mid"}},
        {"tempo 40", "p.txt 0 out.mid 0 0 40", single + kAskTempo, 0, {"out.mid"}},
        {"tempo 255", "p.txt 0 out.mid 0 0 255", single + kAskTempo, 0, {"out.mid"}},
        {"tempo 39",
         "p.txt 0 out.mid 0 0 39",
         single + kAskTempo + "ERROR!! Minimum tempo is 40.",
         1,
         {},
         "tempo 39 is below 40"},
        {"tempo 256", "p.txt 0 out.mid 0 0 256", single + kAskTempo + "ERROR!! Maximum tempo is 255.", 1, {}},
        {"tempo -5000", "p.txt 0 out.mid 0 0 -5000", single + kAskTempo + "ERROR!! Minimum tempo is 40.", 1, {}},
        {"tempo not a number", "p.txt 0 out.mid 0 0 fast", single + kAskTempo + "ERROR!! Wrong value!", 1, {}},
        {"input ends at tempo",
         "p.txt 0 out.mid 0 0",
         single + kAskTempo + "ERROR!! Wrong value!",
         1,
         {},
         "no answer to the tempo question: the input ended"},
        {"4-mic tempo 30 writes nothing",
         "p.txt 1 k.mid s.mid o.mid 0 0 30",
         fourMic + kAskTempo + "ERROR!! Minimum tempo is 40.",
         1,
         {}},
        {"an unwritable output writes no file of the run",
         "p.txt 1 k.mid s.mid o.mid 0 0 120",
         fourMic + kAskTempo + "ERROR!! CAN'T WRITE FILE!",
         1,
         {},
         "cannot write 's.mid': Permission denied",
         "",
         "s.mid"},
        {"a malformed pattern writes no file, once every answer is in",
         "p.txt 1 k.mid s.mid o.mid 0 0 120",
         fourMic + kAskTempo + "DATA ERROR!!",
         1,
         {},
         "p.txt:1: expected 12 levels, found 7",
         "1,2,3,4,5,6,7\n"},
    };
    for (const DialogueCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        // An empty pattern means the case did not set one; run() then puts kPattern in place.
        if (!c.pattern.empty()) {
            files.files["p.txt"] = c.pattern;
        }
        if (!c.unwritable.empty()) {
            files.unwritable.insert(c.unwritable);
        }
        const Ran r = run(c.answers, files);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        // Compares order as well as names, so 4-mic output has to arrive as kick, snare, overhead.
        EXPECT_EQ(r.files.writeOrder, c.written);
        // A run that succeeds must leave standard error empty; one that fails must print exactly
        // one detail line there, whether or not the case gives its wording.
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(isDetailLine(r.err));
            if (!c.detail.empty()) {
                EXPECT_EQ(r.err, "\ntokka: " + c.detail + "\n");
            }
        }
    }
}

// Calls runDialogue itself to see which field each answer lands in. With shuffle on, only seven
// values are asked for and the last three must be 0; preset 0 must give ten zeros.
TEST(Dialogue, CustomiseFillsTheTenValuesInOrder)
{
    MemoryFiles files;
    files.files["p.txt"] = kPattern;
    // In "p.txt 0 o.mid 1 4 1 2 3 4 5 6 7 100" the 1 after the file name turns shuffle on, 4
    // chooses customise, 1 to 7 are the values and 100 is the tempo. The distinct values, some
    // negative, make a swapped pair or a lost sign show.
    const struct {
        std::string answers;
        GrooveParams expected;
    } cases[] = {
        {"p.txt 0 o.mid 0 4 1 2 3 4 5 6 7 -8 9 -10 100", {1, 2, 3, 4, 5, 6, 7, -8, 9, -10}},
        {"p.txt 0 o.mid 1 4 1 2 3 4 5 6 7 100", {1, 2, 3, 4, 5, 6, 7, 0, 0, 0}},
        {"p.txt 0 o.mid 0 0 100", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.answers);
        std::ostringstream out;
        RunSettings settings;
        GrooveParams params;
        // 99 lies outside the accepted 0..60, so no answer could have put it there.
        params.kickOffset = 99; // must be replaced
        Failure failure;
        auto table = std::make_unique<PatternTable>();
        DialogueNotes notes;
        // Fatal, because the checks below read what a successful dialogue fills in; the failure
        // text says which answer was refused.
        ASSERT_TRUE(runDialogue(in, out, files.access(), settings, params, *table, notes, failure)) << failure.detail;
        // The two level rows of kPattern; the heading does not count as a step. It shows that the
        // pattern has been read by the time runDialogue returns.
        EXPECT_EQ(table->stepCount, 2);
        // kGrooveFields holds pointers to members in question order, so i + 1 in the message is
        // the number of the question whose value is wrong.
        for (int i = 0; i < kGrooveParamCount; ++i) {
            EXPECT_EQ(params.*kGrooveFields[i], c.expected.*kGrooveFields[i]) << c.answers << " field " << i + 1;
        }
        EXPECT_EQ(settings.tempo, 100);
    }
}

// A sign and leading zeros are accepted, but the whole token must be decimal digits and the value
// must fit: 2147483647 passes and 2147483648 does not.
TEST(WholeNumber, AcceptsOnlyWholeSignedDecimalTokensWithin32Bits)
{
    // The value of a refused token is a filler and is not compared. The lowest value is written as
    // -2147483647 - 1 because 2147483648 alone does not fit a 32-bit int before the minus applies.
    const struct {
        const char* token;
        bool ok;
        std::int32_t value;
    } cases[] = {{"0", true, 0},
                 {"+7", true, 7},
                 {"-60", true, -60},
                 {"007", true, 7},
                 {"2147483647", true, 2147483647},
                 {"-2147483648", true, -2147483647 - 1},
                 {"2147483648", false, 0},
                 {"-2147483649", false, 0},
                 {"99999999999999999999", false, 0},
                 {"", false, 0},
                 {"+", false, 0},
                 {"-", false, 0},
                 {"12abc", false, 0},
                 {"1.5", false, 0},
                 {"y", false, 0},
                 {"0x10", false, 0}};
    for (const auto& c : cases) {
        const auto value = wholeNumber(c.token);
        EXPECT_EQ(value.has_value(), c.ok) << std::string(c.token);
        // The check above does not stop the test, so value_or keeps a wrongly refused token from
        // reading an empty optional.
        if (c.ok) {
            EXPECT_EQ(value.value_or(0), c.value) << std::string(c.token);
        }
    }
}

} // namespace
} // namespace tokka
