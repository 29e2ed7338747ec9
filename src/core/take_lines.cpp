#include "core/take_lines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "model/text.h"

namespace tokka {

std::string againCommand(const std::vector<std::string>& arguments, std::uint32_t seed)
{
    std::string text = "tokka";
    for (const std::string& arg : arguments) {
        const bool plain = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("-_./=+,:@%", c) != nullptr;
        });
        if (plain) {
            text += " " + arg;
            continue;
        }
        text += " '";
        for (const char c : arg) {
            text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        text += "'";
    }
    return text + " --seed " + std::to_string(seed);
}

std::string takeLines(const TakeReport& take, std::uint32_t seed)
{
    const MoveSize& m = take.moves;
    std::string text = "tokka: feel: " + take.feel;
    if (m.notes == 0) {
        text += "\n";
    } else if (take.onTheGrid) {
        text += ": the notes moved " + decimals(meanAbsMs(m), 1) + " ms on average, " + decimals(m.mostMs, 1) +
                " ms at most, " + decimals(std::abs(meanMs(m)), 1) + " ms " + (meanMs(m) < 0 ? "ahead of" : "behind") +
                " the band on the whole\n";
    } else {
        text += ": the drums sit " + decimals(std::abs(meanMs(m)), 1) + " ms " +
                (meanMs(m) < 0 ? "ahead of" : "behind") + " the band on average, " + decimals(m.mostMs, 1) +
                " ms at most" + (take.plainHint.empty() ? "" : "; " + take.plainHint) + "\n";
    }
    return text + "tokka: again: " + againCommand(take.again, seed) +
           (take.sameAnswers ? ", with the same answers" : "") + "\n";
}

} // namespace tokka
