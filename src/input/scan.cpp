// Reading numbers and quoting what the user gave.
#include "input/scan.h"

#include <algorithm>
#include <limits>

namespace tokka {

std::optional<std::int32_t> wholeNumber(std::string_view text)
{
    IntegerScan scan;
    if (!std::all_of(text.begin(), text.end(), [&scan](char c) { return scanNext(scan, c); })) {
        return std::nullopt;
    }
    const std::int64_t value = valueOf(scan);
    if (!scan.anyDigit || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::string abbreviated(std::string_view text)
{
    const bool cut = text.size() > kQuoteLimit;
    std::string shown(cut ? text.substr(0, kQuoteLimit - 3) : text);
    // A detail line stays one line, and a terminal shows it as text.
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return cut ? shown + "..." : shown;
}

} // namespace tokka
