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

} // namespace

bool parsePattern(std::string_view text, std::string_view fileName, PatternTable& table,
                  std::string& detail)
{
    table.stepCount = 0;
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

        std::array<std::int32_t, kVoiceCount> levels{};
        std::string what;
        if (!parseStepLine(line, levels, what)) {
            detail = lineDetail(fileName, lineNumber, what);
            return false;
        }
        if (table.stepCount == kMaxSteps) {
            detail = lineDetail(fileName, lineNumber,
                                "more than " + std::to_string(kMaxSteps) + " steps");
            return false;
        }
        const auto row = static_cast<std::size_t>(table.stepCount);
        for (std::size_t v = 0; v < levels.size(); ++v) {
            table.levels[v][row] = levels[v];
        }
        ++table.stepCount;
    }
    return true;
}

void maskPattern(const PatternTable& parsed, int fourMic, int pass, PatternTable& table)
{
    const auto steps = static_cast<std::size_t>(parsed.stepCount);
    table.stepCount = parsed.stepCount;
    // Column by column, so that table may be parsed itself.
    for (int v = 0; v < kVoiceCount; ++v) {
        const auto& from = parsed.levels[static_cast<std::size_t>(v)];
        auto& to = table.levels[static_cast<std::size_t>(v)];
        if (!voiceInPass(static_cast<Voice>(v), fourMic, pass)) {
            std::fill(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(steps), 0);
        } else if (&from != &to) {
            std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(steps), to.begin());
        }
    }
    std::array<std::int32_t, kMaxSteps>* sums[kGroupCount] = {&table.kickGroupSum, &table.snareGroupSum,
                                                              &table.cymbalGroupSum};
    for (auto* sum : sums) {
        std::fill(sum->begin(), sum->begin() + static_cast<std::ptrdiff_t>(steps), 0);
    }
    for (int v = 0; v < kVoiceCount; ++v) {
        auto& sum = *sums[groupIndex(voiceInfo(static_cast<Voice>(v)).group)];
        const auto& levels = table.levels[static_cast<std::size_t>(v)];
        for (std::size_t row = 0; row < steps; ++row) {
            sum[row] += levels[row];
        }
    }
}

bool readPattern(std::string_view text, std::string_view fileName, int fourMic, int pass,
                 PatternTable& table, std::string& detail)
{
    if (!parsePattern(text, fileName, table, detail)) {
        return false;
    }
    maskPattern(table, fourMic, pass, table);
    return true;
}

} // namespace tokka
