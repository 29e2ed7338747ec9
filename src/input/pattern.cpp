// The pattern file reader.
#include "input/pattern.h"

#include <algorithm>
#include <cstdint>

namespace tokka {

bool voiceInPass(Voice voice, int fourMic, int pass)
{
    if (fourMic != 1) {
        return true;
    }
    switch (pass) {
    case kKickPass:
        return voice == Voice::Kick;
    case kSnarePass:
        return voice == Voice::Snare;
    default:
        return voice != Voice::Kick && voice != Voice::Snare;
    }
}

namespace {

// The C locale's white space, without a library call per character.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads white space, an optional sign and at least one digit from [p, end).
// value saturates far outside any accepted level, so huge numbers stay out of range.
bool readInteger(const char*& p, const char* end, std::int64_t& value)
{
    if (p < end && isDigit(*p) && (p + 1 == end || !isDigit(p[1]))) {
        value = *p++ - '0'; // the usual level: one digit
        return true;
    }
    const char* q = p;
    while (q < end && isSpace(*q)) {
        ++q;
    }
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    if (q >= end || !isDigit(*q)) {
        return false;
    }
    std::int64_t magnitude = 0;
    for (; q < end && isDigit(*q); ++q) {
        if (magnitude < 1000000000000LL) {
            magnitude = magnitude * 10 + (*q - '0');
        }
    }
    value = negative ? -magnitude : magnitude;
    p = q;
    return true;
}

std::string lineDetail(std::string_view fileName, int lineNumber, const std::string& what)
{
    return std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + what;
}

std::string tooFew(std::string_view line, int found)
{
    bool blank = true;
    for (char c : line) {
        blank = blank && isSpace(c);
    }
    return blank ? "blank line (expected 12 levels)" : "expected 12 levels, found " + std::to_string(found);
}

// Parses one step line into levels; a separator is exactly one character of any kind.
bool parseStepLine(std::string_view line, std::array<std::int32_t, kVoiceCount>& levels,
                   std::string& what)
{
    const char* p = line.data();
    const char* const end = p + line.size();
    for (int column = 1; column <= kVoiceCount; ++column) {
        if (column > 1) {
            if (p >= end) {
                what = tooFew(line, column - 1);
                return false;
            }
            ++p; // the separator
        }
        const char* const tokenStart = p;
        std::int64_t value = 0;
        if (!readInteger(p, end, value)) {
            what = tooFew(line, column - 1);
            return false;
        }
        if (value < 0 || value > kMaxLevel) {
            std::string_view token(tokenStart, static_cast<std::size_t>(p - tokenStart));
            while (!token.empty() && isSpace(token.front())) {
                token.remove_prefix(1);
            }
            what = "level " + std::string(token) + " in column " + std::to_string(column) +
                   " out of range 0..9";
            return false;
        }
        levels[static_cast<std::size_t>(column - 1)] = static_cast<std::int32_t>(value);
    }
    return true; // whatever follows the twelfth level is ignored
}

// The usual step line, twelve one-digit levels each followed by one
// character that is not a digit (the last one by anything but a digit),
// read without the general integer parser. False sends the line to it.
bool parsePlainStepLine(std::string_view line, std::array<std::int32_t, kVoiceCount>& levels)
{
    constexpr std::size_t kPlainLength = 2 * kVoiceCount - 1;
    if (line.size() < kPlainLength || (line.size() > kPlainLength && isDigit(line[kPlainLength]))) {
        return false;
    }
    bool plain = true;
    for (std::size_t v = 0; v < levels.size(); ++v) {
        const auto digit = static_cast<unsigned char>(line[2 * v] - '0');
        plain = plain && digit <= 9;
        if (v + 1 < levels.size()) {
            plain = plain && !isDigit(line[2 * v + 1]);
        }
        levels[v] = digit;
    }
    return plain;
}

std::array<std::int32_t, kMaxSteps>& groupSumColumn(PatternTable& table, VoiceGroup group)
{
    switch (group) {
    case VoiceGroup::KickGroup:
        return table.kickGroupSum;
    case VoiceGroup::SnareGroup:
        return table.snareGroupSum;
    default:
        return table.cymbalGroupSum;
    }
}

// Up to this many parsed rows are held row by row and then stored column by
// column: the columns lie 16 KB apart, in one cache set, so storing a row at
// a time would evict each column's line before the next row reaches it.
constexpr std::size_t kBlockRows = 64;

struct RowBlock {
    std::array<std::array<std::int32_t, kVoiceCount>, kBlockRows> rows;
    std::size_t count = 0;
};

void storeRows(const RowBlock& block, const std::array<bool, kVoiceCount>& kept, PatternTable& table)
{
    const auto first = static_cast<std::size_t>(table.stepCount);
    const auto rows = static_cast<std::ptrdiff_t>(block.count);
    for (const VoiceGroup group : {VoiceGroup::KickGroup, VoiceGroup::SnareGroup, VoiceGroup::CymbalGroup}) {
        auto& sums = groupSumColumn(table, group);
        std::fill_n(sums.begin() + static_cast<std::ptrdiff_t>(first), rows, 0);
    }
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        auto& column = table.levels[v];
        auto& sums = groupSumColumn(table, kVoices[v].group);
        for (std::size_t r = 0; r < block.count; ++r) {
            const std::int32_t level = kept[v] ? block.rows[r][v] : 0;
            column[first + r] = level;
            sums[first + r] += level;
        }
    }
    table.stepCount += static_cast<std::int32_t>(block.count);
}

} // namespace

bool readPattern(std::string_view text, std::string_view fileName, int fourMic, int pass,
                 PatternTable& table, std::string& detail)
{
    std::array<bool, kVoiceCount> kept{};
    for (std::size_t v = 0; v < kept.size(); ++v) {
        kept[v] = voiceInPass(static_cast<Voice>(v), fourMic, pass);
    }
    table.stepCount = 0;
    RowBlock block;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size(); // a last line without a line break
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.front() == 'A') {
            continue;
        }

        std::array<std::int32_t, kVoiceCount>& levels = block.rows[block.count];
        if (!parsePlainStepLine(line, levels)) {
            std::string what;
            if (!parseStepLine(line, levels, what)) {
                detail = lineDetail(fileName, lineNumber, what);
                return false;
            }
        }
        if (table.stepCount + static_cast<std::int32_t>(block.count) == kMaxSteps) {
            detail = lineDetail(fileName, lineNumber,
                                "more than " + std::to_string(kMaxSteps) + " steps");
            return false;
        }
        if (++block.count == kBlockRows) {
            storeRows(block, kept, table);
            block.count = 0;
        }
    }
    storeRows(block, kept, table);
    return true;
}

} // namespace tokka
