// Fuzz target: the groove file reader on any text. A refusal names the file
// in one line; an accepted groove is complete, in range, and its text reads
// back to the same text.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/groove_file.h"
#include "invariant.h"

const char* const kInvariantSubject = "groove reader";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tokka::Groove groove;
    std::string detail;
    if (!tokka::readGroove(text, "g.groove", groove, detail)) {
        require(detail.rfind("g.groove: ", 0) == 0, "a refusal names the file");
        require(detail.find('\n') == std::string::npos, "a refusal is one line");
        return 0;
    }
    require(groove.barSteps >= 1 && groove.barSteps <= tokka::kMostGrooveSteps, "a bar in range");
    for (const auto& cells : groove.timing) {
        require(cells.size() == static_cast<std::size_t>(groove.barSteps), "a timing cell at every place");
    }
    for (const auto& cells : groove.velocity) {
        require(cells.size() == static_cast<std::size_t>(groove.barSteps), "a velocity cell at every place");
    }
    const std::string written = tokka::grooveText(groove);
    tokka::Groove back;
    require(tokka::readGroove(written, "g.groove", back, detail), "the written groove reads back");
    require(tokka::grooveText(back) == written, "and writes the same text again");
    return 0;
}
