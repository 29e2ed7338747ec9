// The preset file reader.
#include "input/preset.h"

#include <algorithm>
#include <cstdint>

#include "input/scan.h"

namespace tokka {

std::string presetFileName(int choice) { return "TOKKA" + std::to_string(choice) + ".DAT"; }

namespace {

// Hands out the non-empty comma-separated fields of the line in turn.
struct FieldCursor {
    std::string_view line;
    std::size_t pos = 0;
};

bool nextField(FieldCursor& c, std::string_view& field)
{
    while (c.pos < c.line.size() && c.line[c.pos] == ',') {
        ++c.pos; // empty fields separate nothing
    }
    if (c.pos >= c.line.size()) {
        return false;
    }
    const std::size_t end = std::min(c.line.find(',', c.pos), c.line.size());
    field = c.line.substr(c.pos, end - c.pos);
    c.pos = end;
    return true;
}

// Leading white space, a sign, then digits; whatever follows is ignored, and
// no digits reads as 0.
std::int64_t fieldValue(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && isSpace(field[i])) {
        ++i;
    }
    IntegerScan scan;
    while (i < field.size() && scanNext(scan, field[i])) {
        ++i;
    }
    return valueOf(scan);
}

bool inRange(std::int64_t value, ParamRange r) { return value >= r.low && value <= r.high; }

std::string shown(std::string_view field)
{
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) {
        field.remove_suffix(1);
    }
    return abbreviated(field);
}

} // namespace

bool readPreset(std::string_view text, std::string_view fileName, int shuffle, GrooveParams& params,
                std::string& detail)
{
    // The first line with its line break, cut after the line limit.
    const std::size_t lineBreak = text.find('\n');
    std::string_view line = text.substr(0, lineBreak == std::string_view::npos ? text.size() : lineBreak + 1);
    line = line.substr(0, kPresetLineLimit);

    const std::string where = std::string(fileName) + ": field ";
    FieldCursor cursor{line};
    std::int64_t values[kGrooveParamCount] = {};
    std::string_view fields[kGrooveParamCount];
    auto take = [&](int i) {
        if (!nextField(cursor, fields[i])) {
            detail = where + std::to_string(i + 1) + ": missing (a preset needs 10 values)";
            return false;
        }
        values[i] = fieldValue(fields[i]);
        return true;
    };
    auto check = [&](int i) {
        if (!inRange(values[i], kParamRanges[i])) {
            detail = where + std::to_string(i + 1) + ": value \"" + shown(fields[i]) +
                     "\" out of range " + std::to_string(kParamRanges[i].low) + ".." +
                     std::to_string(kParamRanges[i].high);
            return false;
        }
        params.*kGrooveFields[i] = static_cast<std::int32_t>(values[i]);
        return true;
    };

    for (int i = 0; i < 7; ++i) {
        if (!take(i) || !check(i)) {
            return false;
        }
    }
    for (int i = 7; i < kGrooveParamCount; ++i) {
        if (!take(i)) {
            return false;
        }
        if (shuffle == 1) {
            values[i] = 0; // no genre shifts on a shuffle grid
        }
    }
    for (int i = 7; i < kGrooveParamCount; ++i) {
        if (!check(i)) {
            return false;
        }
    }
    return true;
}

} // namespace tokka
