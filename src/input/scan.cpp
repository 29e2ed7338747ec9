// Reading numbers.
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

} // namespace tokka
