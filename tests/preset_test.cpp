// Preset files: fields, ranges, the shuffle rule, the echo and every refusal.
#include <gtest/gtest.h>

#include <sstream>

#include "console/run.h"
#include "input/preset.h"
#include "prompts.h"
#include "support.h"

namespace tokka {
namespace {

using namespace test;

// Feeds preset text to the program and compares what comes back, with in-memory files in place of
// a disk. The table and the choice test go through runTokka, so they see the echo, the exit status
// and standard error. The last two tests call readPreset directly, to check the refusal's wording
// and the line limit without a dialogue around them.
struct PresetCase {
    const char* name;
    const char* content; // nullptr: no preset file
    int shuffle;
    std::string out; // after the preset question
    int status;
    std::vector<std::string> notes{}; // of a run that succeeds, on standard error
};

// Matched to the byte, trailing space included. A passing row has it between the echoed values and
// the tempo question, which a refused row never reaches.
const std::string kDone = "TOKKA DATA SCANNING FNISHED! \n";
const std::string kRefused = "TOKKA DATA ERROR!! ";

TEST(Preset, TableOfFiles)
{
    // A number is taken from the front of its field: "4.5" gives 4 and "2 6" gives 2, each with a
    // note, while the space in " 12" passes silently. With shuffle 1 the 99s in the last three
    // fields are accepted and echo as 0; with shuffle 0 the same line is refused.
    const PresetCase cases[] = {
        {"ten zeros", "0,0,0,0,0,0,0,0,0,0\n", 0, "0 0 0 0 0 0 0 0 0 0 \n" + kDone + kAskTempo, 0},
        {"ten values within range", "3,10,5,10,5,10,5,-4,0,12\n", 0, "3 10 5 10 5 10 5 -4 0 12 \n" + kDone + kAskTempo,
         0},
        {"space before digits, letter after",
         "1, 12,12x,0,0,0,0,0,0,0\n",
         0,
         "1 12 12 0 0 0 0 0 0 0 \n" + kDone + kAskTempo,
         0,
         {"TOKKA2.DAT: field 3 '12x' is not a whole number; read as 12"}},
        {"a field of letters is 0",
         "abc,xyz,0,0,0,0,0,qq,0,0\n",
         0,
         "0 0 0 0 0 0 0 0 0 0 \n" + kDone + kAskTempo,
         0,
         {"TOKKA2.DAT: field 1 'abc' is not a number; read as 0",
          "TOKKA2.DAT: field 2 'xyz' is not a number; read as 0",
          "TOKKA2.DAT: field 8 'qq' is not a number; read as 0"}},
        {"other fields read otherwise than written",
         "x4,4.5,2 6,0,0,0,0,0,0,0\n",
         0,
         "0 4 2 0 0 0 0 0 0 0 \n" + kDone + kAskTempo,
         0,
         {"TOKKA2.DAT: field 1 'x4' is not a number; read as 0",
          "TOKKA2.DAT: field 2 '4.5' is not a whole number; read as 4",
          "TOKKA2.DAT: field 3 '2 6' is not a whole number; read as 2"}},
        {"a byte-order mark before the first field",
         "\xEF\xBB\xBF"
         "3,10,5,10,5,10,5,-4,0,12\n",
         0, "3 10 5 10 5 10 5 -4 0 12 \n" + kDone + kAskTempo, 0},
        {"first field 8", "8,0,0,0,0,0,0,0,0,0\n", 0, kRefused, 1},
        {"first field 8, nothing after", "8", 0, kRefused, 1},
        {"60 in field 2", "0,60,0,0,0,0,0,0,0,0\n", 0, "0 60 0 0 0 0 0 0 0 0 \n" + kDone + kAskTempo, 0},
        {"61 in field 2", "0,61,0,0,0,0,0,0,0,0\n", 0, kRefused, 1},
        {"-1 in field 3", "0,0,-1,0,0,0,0,0,0,0\n", 0, kRefused, 1},
        {"-60 in field 8", "0,0,0,0,0,0,0,-60,0,0\n", 0, "0 0 0 0 0 0 0 -60 0 0 \n" + kDone + kAskTempo, 0},
        {"-61 in field 8", "0,0,0,0,0,0,0,-61,0,0\n", 0, kRefused, 1},
        {"99 in fields 8 to 10", "1,2,3,4,5,6,7,99,99,99\n", 0, kRefused, 1},
        {"99 in fields 8 to 10 with shuffle", "1,2,3,4,5,6,7,99,99,99\n", 1,
         "1 2 3 4 5 6 7 0 0 0 \n" + kDone + kAskTempo, 0},
        {"an empty field is skipped", "1,,2,3,4,5,6,7,8,9,10\n", 0, "1 2 3 4 5 6 7 8 9 10 \n" + kDone + kAskTempo, 0},
        {"leading commas", ",,1,2,3,4,5,6,7,8,9,10\n", 0, "1 2 3 4 5 6 7 8 9 10 \n" + kDone + kAskTempo, 0},
        {"eleventh field and further lines", "1,2,3,4,5,6,7,8,9,10,99\n99,99\n", 0,
         "1 2 3 4 5 6 7 8 9 10 \n" + kDone + kAskTempo, 0},
        {"crlf", "1,2,3,4,5,6,7,8,9,10\r\n", 0, "1 2 3 4 5 6 7 8 9 10 \n" + kDone + kAskTempo, 0},
        {"no line break", "1,2,3,4,5,6,7,8,9,10", 0, "1 2 3 4 5 6 7 8 9 10 \n" + kDone + kAskTempo, 0},
        {"long fields read whole", "0000000001,00000000060,0,0,0,0,0,0,0,0\n", 0,
         "1 60 0 0 0 0 0 0 0 0 \n" + kDone + kAskTempo, 0},
        {"digits beyond 32 bits", "0,4294967297,0,0,0,0,0,0,0,0\n", 0, kRefused, 1},
        {"fewer than ten fields", "1,2,3,4,5,6,7,8,9\n", 0, kRefused, 1},
        {"six fields", "1,2,3,4,5,6\n", 0, kRefused, 1},
        {"empty file", "", 0, kRefused, 1},
        {"values on the second line only", "\n1,2,3,4,5,6,7,8,9,10\n", 0, kRefused, 1},
        {"missing file", nullptr, 0, "ERROR!! FILE DOES'NT EXIST!", 1},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        files.files["p.txt"] = "1,0,0,0,0,0,0,0,0,0,0,0\n";
        // A null content leaves the file absent, while "" stores an empty one; the two are refused
        // with different messages.
        if (c.content != nullptr) {
            files.files["TOKKA2.DAT"] = c.content;
        }
        // The answers follow the order of the questions: pattern, 4-mic, output, shuffle, preset,
        // tempo. Preset 2 is fixed here, which is why the content is stored as TOKKA2.DAT.
        std::istringstream in("p.txt 0 o.mid " + std::to_string(c.shuffle) + " 2 120");
        std::ostringstream out;
        std::ostringstream err;
        const int status = runTokka(in, out, err, files.access(), [] { return std::int64_t{0}; });
        EXPECT_EQ(out.str(), kSingleFileHead + c.out);
        EXPECT_EQ(status, c.status);
        // A refused preset must end the run before any output is written.
        EXPECT_EQ(files.writeOrder.size(), c.status == 0 ? 1u : 0u);
        if (c.status != 0) {
            EXPECT_NE(err.str().find("TOKKA2.DAT"), std::string::npos) << err.str();
        } else {
            std::string notes;
            for (const std::string& note : c.notes) {
                notes += "tokka: " + note + "\n";
            }
            // One line break comes before the first note, not before each, and a run without notes
            // must leave standard error empty. The notes are joined, so their order counts too.
            EXPECT_EQ(err.str(), notes.empty() ? "" : "\n" + notes);
        }
    }
}

TEST(Preset, EachChoiceReadsItsOwnFile)
{
    // The first field holds the choice itself, so the echo shows which file was read: choice 3
    // must print "3 0 0" and so on. The numbers 1 to 3 also fit that field's range of 0..7.
    for (int choice = 1; choice <= 3; ++choice) {
        MemoryFiles files;
        files.files["p.txt"] = "";
        files.files[presetFileName(choice)] = std::to_string(choice) + ",0,0,0,0,0,0,0,0,0\n";
        std::istringstream in("p.txt 0 o.mid 0 " + std::to_string(choice) + " 120");
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(runTokka(in, out, err, files.access(), [] { return std::int64_t{0}; }), 0);
        EXPECT_EQ(out.str(), kSingleFileHead + std::to_string(choice) + " 0 0 0 0 0 0 0 0 0 \n" + kDone + kAskTempo);
    }
}

TEST(Preset, DetailNamesTheFieldInTheOrderOfChecks)
{
    // Rows with two faults fix which one is reported. "9,61" is short as well, yet field 1's range
    // comes first. In the third row field 8 is -99 and field 10 is absent, and the missing field
    // wins: the last three fields are range-checked only once all ten are there.
    const struct {
        const char* content;
        int shuffle;
        const char* detail;
    } cases[] = {
        {"0,0,0,61,0,0,0,0,0,0\n", 0, "T.DAT: field 4: value \"61\" out of range 0..60"},
        {"9,61\n", 0, "T.DAT: field 1: value \"9\" out of range 0..7"},
        {"0,0,0,0,0,0,0,-99,5", 0, "T.DAT: field 10: missing (a preset needs 10 values)"},
        {"0,0,0,0,0,0,0,0,70,99\n", 0, "T.DAT: field 9: value \"70\" out of range -60..60"},
        {"", 0, "T.DAT: field 1: missing (a preset needs 10 values)"},
    };
    for (const auto& c : cases) {
        GrooveParams params;
        std::string detail;
        std::vector<std::string> notes;
        EXPECT_FALSE(readPreset(c.content, "T.DAT", gridOf(c.shuffle), params, detail, notes)) << c.content;
        EXPECT_EQ(detail, c.detail);
    }
}

TEST(Preset, OnlyTheFirst255CharactersOfTheLineCount)
{
    // The tenth field starts at character 254: only two of its digits are within the limit.
    std::string line = "1,2,3,4,5,6,7,8,9" + std::string(253 - 18, ' ') + ",";
    // Nine digits and eight commas make 17 characters, 235 spaces bring that to 252, and the last
    // comma is character 253. The first two fives are then characters 254 and 255, and the third
    // is cut off.
    ASSERT_EQ(line.size(), 253u);
    line += "555\n";
    GrooveParams params;
    std::string detail;
    std::vector<std::string> notes;
    ASSERT_TRUE(readPreset(line, "T.DAT", Grid::Straight, params, detail, notes)) << detail;
    // Read whole, 555 would be beyond 60 and refused, so both the success above and the value 55
    // depend on the cut.
    EXPECT_EQ(params.funkShift, 55);
}

} // namespace
} // namespace tokka
