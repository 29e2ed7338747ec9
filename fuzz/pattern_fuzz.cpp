// Fuzz target: the pattern reader on any text, in every pass and mode.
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

tokka::PatternTable table; // large; kept between inputs

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the mode: 4-mic kick, snare, full pass, or single file.
    const int mode = data[0] % 4;
    const int fourMic = mode < 3 ? 1 : 0;
    const int pass = mode < 3 ? mode : tokka::kFullPass;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string detail;
    if (!tokka::readPattern(text, "f.txt", fourMic, pass, table, detail)) {
        require(detail.rfind("f.txt:", 0) == 0, "a rejection names the file and line");
        return 0;
    }
    require(table.stepCount >= 0 && table.stepCount <= tokka::kMaxSteps, "step count within capacity");
    for (int step = 0; step < table.stepCount; ++step) {
        const auto row = static_cast<std::size_t>(step);
        std::int32_t sums[tokka::kGroupCount] = {0, 0, 0};
        for (int v = 0; v < tokka::kVoiceCount; ++v) {
            const auto voice = static_cast<tokka::Voice>(v);
            const std::int32_t level = table.levels[static_cast<std::size_t>(v)][row];
            require(level >= 0 && level <= tokka::kMaxLevel, "levels 0..9");
            require(level == 0 || tokka::voiceInPass(voice, fourMic, pass), "masked voices are 0");
            sums[tokka::groupIndex(tokka::voiceInfo(voice).group)] += level;
        }
        require(sums[0] == table.kickGroupSum[row] && sums[1] == table.snareGroupSum[row] &&
                    sums[2] == table.cymbalGroupSum[row],
                "group sums are the sums of the stored levels");
    }
    return 0;
}
