// Fuzz target: the pattern reader on any text, whole and in pieces of any size.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/pattern_text.h"
#include "invariant.h"
#include "support.h"

const char* const kInvariantSubject = "pattern reader";

namespace {

tokka::PatternTable table;  // large; kept between inputs
tokka::PatternTable pieces; // the same text read in pieces

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the size of the pieces the text arrives in.
    const std::size_t pieceSize = 1 + data[0] % 32;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string detail;
    const bool accepted = tokka::test::readPattern(text, "f.txt", table, detail);

    tokka::PatternReader reader;
    tokka::startPattern(reader, pieces, "f.txt");
    bool fed = true;
    for (std::size_t at = 0; fed && at < text.size(); at += pieceSize) {
        fed = tokka::feedPattern(reader, text.substr(at, pieceSize));
    }
    require(tokka::finishPattern(reader) == accepted, "pieces of any size read as the whole text");
    require(reader.detail == detail, "the same rejection whatever the pieces");

    if (!accepted) {
        require(detail.rfind("f.txt:", 0) == 0, "a rejection names the file and line");
        require(detail.find('\n') == std::string::npos, "a rejection is one line");
        return 0;
    }
    require(table.stepCount >= 0 && table.stepCount <= tokka::kMaxSteps, "step count within capacity");
    require(pieces.stepCount == table.stepCount, "the same steps whatever the pieces");
    for (int step = 0; step < table.stepCount; ++step) {
        const auto row = static_cast<std::size_t>(step);
        require(table.steps[row] == pieces.steps[row], "the same levels whatever the pieces");
        for (const std::uint8_t level : table.steps[row]) {
            require(level <= tokka::kMaxLevel, "levels 0..9");
        }
    }
    return 0;
}
