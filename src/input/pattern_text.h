// The pattern file reader: one step per line, twelve levels per line. The
// file is read once per run, a piece at a time, and only the levels are kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/scan.h"
#include "model/pattern_table.h"
#include "model/text.h"

namespace tokka {

// Where a line stands while its characters arrive.
enum class LinePhase : std::uint8_t {
    Start,  // nothing of the line yet
    Skip,   // a heading, or the rest after the twelfth level: ignored
    Space,  // white space before a level
    Number, // the sign and digits of a level
};

// The reader's state between pieces of the file. Holds no more of a line
// than the level being read and enough of it to name a fault.
struct PatternReader {
    PatternTable* table = nullptr;
    std::string fileName;
    int lineNumber = 1;
    LinePhase phase = LinePhase::Start;
    bool lineStarted = false; // any character of the current line came, a dropped CR included
    bool pendingCR = false;   // a CR that is dropped if the line ends right after it
    bool atFileStart = true;  // a UTF-8 byte-order mark may still come
    int bomMatched = 0;       // bytes of it seen so far
    char firstChar = '\0';    // of the line, to say why a line is no step
    bool allSpace = true;     // every character of the line so far is white space
    int column = 0;           // 0..11, the level being read
    StepLevels levels{};
    IntegerScan level;
    std::array<char, kQuoteLimit + 1> token{}; // the level's first characters, to quote it
    std::size_t tokenLength = 0;
    bool failed = false;
    std::string detail; // "name:line: what was wrong" once failed
};

// Starts reading into table, which is emptied.
void startPattern(PatternReader& reader, PatternTable& table, std::string_view fileName);

// Takes the next piece of the file. Returns false once the pattern is
// rejected: nothing more needs to be read then.
bool feedPattern(PatternReader& reader, std::string_view piece);

// The file has ended. Returns false with reader.detail when the pattern is rejected.
bool finishPattern(PatternReader& reader);

} // namespace tokka
