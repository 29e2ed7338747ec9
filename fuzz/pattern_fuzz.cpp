// Fuzz target: the pattern reader on any text, whole and in pieces, and the
// pass masks of every mode.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/pattern.h"

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "pattern reader invariant broken: %s\n", what);
        __builtin_trap();
    }
}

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
    const bool accepted = tokka::readPattern(text, "f.txt", table, detail);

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
        for (int mode = 0; mode < 4; ++mode) {
            const int fourMic = mode < 3 ? 1 : 0;
            const int pass = mode < 3 ? mode : tokka::kFullPass;
            const tokka::PassStep masked = tokka::passStep(table, step, tokka::passVoices(fourMic, pass));
            std::int32_t sums[tokka::kGroupCount] = {0, 0, 0};
            for (int v = 0; v < tokka::kVoiceCount; ++v) {
                const auto voice = static_cast<tokka::Voice>(v);
                const std::int32_t level = masked.levels[static_cast<std::size_t>(v)];
                require(level == (tokka::voiceInPass(voice, fourMic, pass) ? table.steps[row][static_cast<std::size_t>(v)] : 0),
                        "a pass keeps its voices and silences the rest");
                sums[tokka::groupIndex(tokka::voiceInfo(voice).group)] += level;
            }
            require(sums[0] == masked.sums[0] && sums[1] == masked.sums[1] && sums[2] == masked.sums[2],
                    "group sums are the sums of the kept levels");
        }
    }
    return 0;
}
