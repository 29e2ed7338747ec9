// The preset file reader.
#include "input/preset.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "input/scan.h"
#include "model/text.h"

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

// Why a field was not read as it is written, or empty when it is a plain
// whole number with white space around it. Stored presets may rely on the
// lenient reading, so the value stands; the user is told.
std::string misreading(std::string_view field, std::int64_t value)
{
    std::size_t first = 0;
    while (first < field.size() && isSpace(field[first])) {
        ++first;
    }
    std::size_t last = field.size();
    while (last > first && isSpace(field[last - 1])) {
        --last;
    }
    IntegerScan scan;
    std::size_t i = first;
    while (i < last && scanNext(scan, field[i])) {
        ++i;
    }
    if (scan.anyDigit && i == last) {
        return "";
    }
    return std::string(scan.anyDigit ? "is not a whole number" : "is not a number") + "; read as " +
           std::to_string(value);
}

bool inRange(std::int64_t value, ParamRange r) { return value >= r.low && value <= r.high; }

std::string shown(std::string_view field)
{
    while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) {
        field.remove_suffix(1);
    }
    return abbreviated(field);
}

// The fields of the line as they are taken and checked, in field order.
struct PresetFields {
    FieldCursor cursor;
    std::string where; // "name: field "
    std::int64_t values[kGrooveParamCount] = {};
    std::string_view text[kGrooveParamCount];
};

bool takeField(PresetFields& f, int i, std::string& detail)
{
    if (!nextField(f.cursor, f.text[i])) {
        detail = f.where + std::to_string(i + 1) + ": missing (a preset needs 10 values)";
        return false;
    }
    f.values[i] = fieldValue(f.text[i]);
    return true;
}

void noteMisreading(const PresetFields& f, int i, std::vector<std::string>& notes)
{
    const std::string why = misreading(f.text[i], f.values[i]);
    if (!why.empty()) {
        notes.push_back(f.where + std::to_string(i + 1) + " '" + shown(f.text[i]) + "' " + why);
    }
}

bool checkField(const PresetFields& f, int i, GrooveParams& params, std::string& detail)
{
    const ParamRange range = kParamRanges[i];
    if (!inRange(f.values[i], range)) {
        detail = f.where + std::to_string(i + 1) + ": value \"" + shown(f.text[i]) + "\" out of range " +
                 std::to_string(range.low) + ".." + std::to_string(range.high);
        return false;
    }
    params.*kGrooveFields[i] = static_cast<std::int32_t>(f.values[i]);
    return true;
}

} // namespace

bool readPreset(std::string_view text, std::string_view fileName, Grid grid, GrooveParams& params, std::string& detail,
                std::vector<std::string>& notes)
{
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    // The first line with its line break, cut after the line limit.
    const std::size_t lineBreak = text.find('\n');
    std::string_view line = text.substr(0, lineBreak == std::string_view::npos ? text.size() : lineBreak + 1);
    PresetFields f;
    f.cursor.line = line.substr(0, kPresetLineLimit);
    f.where = std::string(fileName) + ": field ";
    // Each value before the shifts is checked as soon as it is taken; the
    // shifts are all taken first, and on a shuffle grid zeroed.
    for (int i = 0; i < kFirstShift; ++i) {
        if (!takeField(f, i, detail) || !checkField(f, i, params, detail)) {
            return false;
        }
        noteMisreading(f, i, notes);
    }
    for (int i = kFirstShift; i < kGrooveParamCount; ++i) {
        if (!takeField(f, i, detail)) {
            return false;
        }
        f.values[i] = i < fieldsTaken(grid) ? f.values[i] : 0;
    }
    for (int i = kFirstShift; i < kGrooveParamCount; ++i) {
        if (!checkField(f, i, params, detail)) {
            return false;
        }
        if (i < fieldsTaken(grid)) {
            noteMisreading(f, i, notes);
        }
    }
    return true;
}

// The first line of a preset file, as far as it counts: the rest of the
// file, whatever it is, is not read.
ReadEnd readPresetLine(const FileAccess& files, const std::string& name, std::string& line, std::string& why)
{
    line.clear();
    return readPieces(
        files, name,
        [&line](std::string_view piece) {
            const std::size_t lineBreak = piece.find('\n');
            line.append(piece.substr(0, lineBreak == std::string_view::npos ? piece.size() : lineBreak + 1));
            // A byte-order mark does not count against the line's limit.
            constexpr std::size_t kLimit = kPresetLineLimit + kByteOrderMark.size();
            if (line.size() > kLimit) {
                line.resize(kLimit);
            }
            return lineBreak == std::string_view::npos && line.size() < kLimit;
        },
        why);
}

} // namespace tokka
