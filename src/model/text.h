// Words for the messages: what the user gave, quoted at a bounded length,
// numbers with their decimals, counts with their nouns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tokka {

// At most about 80 characters of what the user gave, for a detail line:
// longer text is cut and ends with "...", control characters show as '?'.
constexpr std::size_t kQuoteLimit = 80;

inline std::string abbreviated(std::string_view text)
{
    const bool cut = text.size() > kQuoteLimit;
    std::string shown(cut ? text.substr(0, kQuoteLimit - 3) : text);
    // A detail line stays one line, and a terminal shows it as text.
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return cut ? shown + "..." : shown;
}

// That in quotes, as a detail line quotes what the user gave.
inline std::string quoted(std::string_view text) { return "'" + abbreviated(text) + "'"; }

// A number with this many decimals, as printf's %.Nf writes it.
inline std::string decimals(double value, int places)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

// "1 note", "2 notes": a count and its noun, plural but for one.
inline std::string counted(std::int64_t n, const char* what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Numbers as a sentence lists them: "12", "12 or 7", "12, 7 or 5", with
// last ("or", "and") before the last.
inline std::string listed(const std::vector<int>& numbers, const char* last)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        text += (i == 0                    ? ""
                 : i + 1 == numbers.size() ? std::string(" ") + last + " "
                                           : std::string(", ")) +
                std::to_string(numbers[i]);
    }
    return text;
}

} // namespace tokka
