// The pattern reader: separators, headings, line ends, rejected lines, and
// pieces of any size.
#include <gtest/gtest.h>

#include <memory>

#include "input/pattern_text.h"
#include "support.h"

namespace tokka {
namespace {

using Levels = StepLevels;

// One text and what reading it must give. The value of steps selects the check: -1 expects a
// refusal with exactly this detail, 0 an accepted text without steps, and a higher number also
// compares the first row with firstStep.
struct ReaderCase {
    const char* name;
    std::string text;
    int steps;          // -1: rejected
    Levels firstStep;   // when accepted and steps > 0
    std::string detail; // when rejected
};

// The column numbers 1 to 12 modulo 10. Neighbouring columns hold different levels, so a reader
// that skips, repeats or shifts a column gives a different row.
const Levels kOneToTwelveMod = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2};

// The line must bring its own line break, as nothing is put between the copies. Zero times gives
// an empty text.
std::string repeatLine(const std::string& line, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i) {
        s += line;
    }
    return s;
}

TEST(ReadPattern, TableOfLines)
{
    // One byte after a level is its separator, and white space before the next level is skipped.
    // So "1, 2" reads as two levels, while in "1 ,2" the space is the separator and the comma
    // stands where a number should: one level found. Details count lines and columns from 1. An
    // overlong level is cut to 77 digits and three dots, 80 characters in all.
    const ReaderCase cases[] = {
        {"commas", "1,2,3,4,5,6,7,8,9,0,1,2\n", 1, kOneToTwelveMod, ""},
        {"spaces", "1 2 3 4 5 6 7 8 9 0 1 2\n", 1, kOneToTwelveMod, ""},
        {"comma and space", "1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2\n", 1, kOneToTwelveMod, ""},
        {"tabs", "1\t2\t3\t4\t5\t6\t7\t8\t9\t0\t1\t2\n", 1, kOneToTwelveMod, ""},
        {"letters", "1a2b3c4d5e6f7g8h9i0j1k2\n", 1, kOneToTwelveMod, ""},
        // The characters on either side of the digits, and bytes above 0x7F.
        {"slashes and colons", "1/2:3/4:5/6:7/8:9/0:1/2\n", 1, kOneToTwelveMod, ""},
        {"bytes above 0x7F",
         "1\xB7"
         "2\xFF"
         "3\x80"
         "4\xB7"
         "5\xB7"
         "6\xB7"
         "7\xB7"
         "8\xB7"
         "9\xB7"
         "0\xB7"
         "1\xB7"
         "2\n",
         1, kOneToTwelveMod, ""},
        {"a colon for the last level", "1,2,3,4,5,6,7,8,9,0,1,:\n", -1, {}, "p.txt:1: expected 12 levels, found 11"},
        // Digits where the separators go are one number, on a line of a plain line's length too.
        {"digits for separators",
         "10203040506070809000102\n",
         -1,
         {},
         "p.txt:1: level 10203040506070809000102 in column 1 out of range 0..9"},
        {"a slash for the first level", "/,2,3,4,5,6,7,8,9,0,1,2\n", -1, {}, "p.txt:1: expected 12 levels, found 0"},
        {"double minus reads a separator and a negative level",
         "1--2,0,0,0,0,0,0,0,0,0,0\n",
         -1,
         {},
         "p.txt:1: level -2 in column 2 out of range 0..9"},
        {"space before comma", "1 ,2,3,4,5,6,7,8,9,0,1,2\n", -1, {}, "p.txt:1: expected 12 levels, found 1"},
        {"two commas", "1,2,,3,4,5,6,7,8,9,0,1,2\n", -1, {}, "p.txt:1: expected 12 levels, found 2"},
        {"thirteen levels", "1,2,3,4,5,6,7,8,9,0,1,2,3\n", 1, kOneToTwelveMod, ""},
        {"text after the twelfth", "1,2,3,4,5,6,7,8,9,0,1,2 fill here\n", 1, kOneToTwelveMod, ""},
        {"heading lines", "A kick snare ohh chh\n1,2,3,4,5,6,7,8,9,0,1,2\nAnother\n", 1, kOneToTwelveMod, ""},
        {"heading after a space", " A kick\n1,2,3,4,5,6,7,8,9,0,1,2\n", -1, {}, "p.txt:1: expected 12 levels, found 0"},
        {"lowercase heading",
         "a kick\n",
         -1,
         {},
         "p.txt:1: expected 12 levels, found 0 (a heading line starts with 'A')"},
        {"a comment line",
         "# kick and snare\n",
         -1,
         {},
         "p.txt:1: expected 12 levels, found 0 (a heading line starts with 'A')"},
        // Old files end their lines with a CR alone: it ends a heading or a
        // line of twelve levels; before the twelfth it separates levels.
        {"CR line ends", "1,2,3,4,5,6,7,8,9,0,1,2\r0,0,0,0,0,0,0,0,0,0,0,0\r", 2, kOneToTwelveMod, ""},
        {"CR line ends after a heading", "A head\r1,2,3,4,5,6,7,8,9,0,1,2\r1,1,1,1,1,1,1,1,1,1,1,1", 2, kOneToTwelveMod,
         ""},
        {"a CR before the twelfth level separates", "1,2,3\r4,5,6,7,8,9,0,1,2\n", 1, kOneToTwelveMod, ""},
        {"a CR line end before words",
         "1,2,3,4,5,6,7,8,9,0,1,2\rtext\r",
         -1,
         {},
         "p.txt:2: expected 12 levels, found 0 (a heading line starts with 'A')"},
        // Editors on some systems begin a UTF-8 file with a byte-order mark.
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "1,2,3,4,5,6,7,8,9,0,1,2\n",
         1, kOneToTwelveMod, ""},
        {"byte-order mark before a heading",
         "\xEF\xBB\xBF"
         "A kick\n1,2,3,4,5,6,7,8,9,0,1,2\n",
         1, kOneToTwelveMod, ""},
        {"bytes that only begin like a byte-order mark",
         "\xEF\xBB"
         "1,2,3,4,5,6,7,8,9,0,1,2\n",
         -1,
         {},
         "p.txt:1: expected 12 levels, found 0"},
        {"crlf", "A head\r\n1,2,3,4,5,6,7,8,9,0,1,2\r\n0,0,0,0,0,0,0,0,0,0,0,0\r\n", 2, kOneToTwelveMod, ""},
        {"last line without line break", "1,2,3,4,5,6,7,8,9,0,1,2", 1, kOneToTwelveMod, ""},
        {"blank line",
         "1,2,3,4,5,6,7,8,9,0,1,2\n\n1,2,3,4,5,6,7,8,9,0,1,2\n",
         -1,
         {},
         "p.txt:2: blank line (expected 12 levels)"},
        {"white space line", "1,2,3,4,5,6,7,8,9,0,1,2\n  \t\n", -1, {}, "p.txt:2: blank line (expected 12 levels)"},
        {"trailing empty line",
         "1,2,3,4,5,6,7,8,9,0,1,2\n0,0,0,0,0,0,0,0,0,0,0,0\n\n",
         -1,
         {},
         "p.txt:3: blank line (expected 12 levels)"},
        {"seven levels", "1,2,3,4,5,6,7\n", -1, {}, "p.txt:1: expected 12 levels, found 7"},
        {"level 10", "1,2,3,4,10,6,7,8,9,0,1,2\n", -1, {}, "p.txt:1: level 10 in column 5 out of range 0..9"},
        {"level -1", "-1,2,3,4,5,6,7,8,9,0,1,2\n", -1, {}, "p.txt:1: level -1 in column 1 out of range 0..9"},
        {"huge level",
         "1,2,3,4,5,6,7,8,9,0,1,99999999999999999999\n",
         -1,
         {},
         "p.txt:1: level 99999999999999999999 in column 12 out of range 0..9"},
        {"a level of any length is quoted short",
         "1,2,3," + std::string(5000, '7') + ",5,6,7,8,9,0,1,2\n",
         -1,
         {},
         "p.txt:1: level " + std::string(77, '7') + "... in column 4 out of range 0..9"},
        {"a CR inside a line is a separator", "1\r2,3,4,5,6,7,8,9,0,1,2\r\n", 1, kOneToTwelveMod, ""},
        {"a CR at the very end is dropped", "1,2,3,4,5,6,7,8,9,0,1,2\r", 1, kOneToTwelveMod, ""},
        {"a lone CR line is blank",
         "1,2,3,4,5,6,7,8,9,0,1,2\n\r\n",
         -1,
         {},
         "p.txt:2: blank line (expected 12 levels)"},
        {"a line ending in a separator", "1,2,3,4,5,6,7,8,9,0,1,\n", -1, {}, "p.txt:1: expected 12 levels, found 11"},
        {"levels after long white space", "1," + std::string(3000, ' ') + "2,3,4,5,6,7,8,9,0,1,2\n", 1, kOneToTwelveMod,
         ""},
        {"plus sign", "+1,2,3,4,5,6,7,8,9,0,1,2\n", 1, kOneToTwelveMod, ""},
        {"sign without digits", "1,2,3,+,5,6,7,8,9,0,1,2\n", -1, {}, "p.txt:1: expected 12 levels, found 3"},
        {"empty file", "", 0, {}, ""},
        {"headings only", "A1\nA2\n", 0, {}, ""},
        {"4096 steps", repeatLine("1,2,3,4,5,6,7,8,9,0,1,2\n", 4096), 4096, kOneToTwelveMod, ""},
        {"4097 steps", repeatLine("0,0,0,0,0,0,0,0,0,0,0,0\n", 4097), -1, {}, "p.txt:4097: more than 4096 steps"},
        {"a long line is read whole",
         "1,2,3,4,5,6,7,8,9,0,1,2" + std::string(1000, ' ') + "x\n0,0,0,0,0,0,0,0,0,0,0,0\n", 2, kOneToTwelveMod, ""},
    };
    // One table serves all the cases at all the piece sizes, so rows of earlier cases may still be
    // in it. A case that expects 0 steps after one that left some passes only if a new reading
    // starts its count afresh.
    auto table = std::make_unique<PatternTable>();
    // The file arrives in pieces of any size: every case must read the same
    // whether a line, a level or a CR LF is split between pieces or not.
    for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{1} << 20}) {
        // The largest piece, 1048576 bytes, takes any text here in one go: the longest is 4097
        // lines of 24 bytes, 98328 bytes. A piece of one byte splits every CR LF, byte-order mark
        // and level of several digits.
        for (const ReaderCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            // A new reader for each text, so no half-read line or earlier detail carries over. The
            // calls go in a fixed order: start, feed until the text ends or is refused, then
            // finish.
            PatternReader reader;
            startPattern(reader, *table, "p.txt");
            bool ok = true;
            // Stops at the first refused piece. An empty text is never fed at all, so its result
            // comes from start and finish alone.
            for (std::size_t at = 0; ok && at < c.text.size(); at += pieceSize) {
                // substr shortens the last piece to what is left: 24 bytes in pieces of 5 start at
                // 0, 5, 10, 15 and 20, and the last has 4.
                ok = feedPattern(reader, std::string_view(c.text).substr(at, pieceSize));
            }
            // finishPattern stands before the && so that it runs after a refusal too; with the
            // operands swapped it would be skipped. It is needed for a last line without a line
            // break, which no feed has seen the end of. A refusal from feeding still counts, and
            // its detail must outlast this call.
            ok = finishPattern(reader) && ok;
            if (c.steps < 0) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(reader.detail, c.detail);
                // A refused text says nothing about what the table must hold, so the table is not
                // looked at.
                continue;
            }
            ASSERT_TRUE(ok) << reader.detail;
            EXPECT_EQ(table->stepCount, c.steps);
            // Without a step, row 0 may still be that of an earlier case. Later rows are left to
            // the test of a long file below.
            if (c.steps > 0) {
                for (std::size_t v = 0; v < kVoiceCount; ++v) {
                    EXPECT_EQ(table->steps[0][v], c.firstStep[v]) << "column " << v + 1;
                }
            }
        }
    }
}

TEST(ReadPattern, EveryRowOfALongFile)
{
    // Every row of a long file, with headings and unusual separators among
    // them, must land in its own place.
    std::string text;
    Levels expected[300];
    for (int k = 0; k < 300; ++k) {
        // Headings come before rows 0, 37, 74 and so on to 296, nine in all: the text has 309
        // lines but must give 300 steps, so a heading counted as a step moves the rows after it.
        if (k % 37 == 0) {
            text += "A heading\n";
        }
        for (int c = 0; c < kVoiceCount; ++c) {
            // Steps of 7 by row and 3 by column share no factor with 10, so levels change from
            // each row to the next and from each column to the next. Row 1, column index 2 gives
            // (7 + 6) % 10 = 3. The pattern repeats after ten rows; a loss of ten whole rows shows
            // in the step count instead.
            const int level = (k * 7 + c * 3) % 10;
            expected[k][static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(level);
            // Row 1 is written "7,0,3,...", row 3 "1, 4, 7, ..." and row 5 " 5, 8, 1, ..." with a
            // space before its first level as well. Rows divisible by both 3 and 5 get two spaces
            // after each comma. The 11 is the last column's index and ties this line to twelve
            // voices.
            text += (k % 5 == 0 ? " " : "") + std::to_string(level) + (c == 11 ? "\n" : (k % 3 == 0 ? ", " : ","));
        }
    }
    auto table = std::make_unique<PatternTable>();
    std::string detail;
    ASSERT_TRUE(test::readPattern(text, "p.txt", *table, detail)) << detail;
    // An assertion, so that the loop below does not compare rows the reader never filled.
    ASSERT_EQ(table->stepCount, 300);
    for (std::size_t k = 0; k < 300; ++k) {
        EXPECT_EQ(table->steps[k], expected[k]) << "row " << k;
    }
}

} // namespace
} // namespace tokka
