// The pattern file reader.
#include "input/pattern.h"

#include <cctype>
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

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads white space, an optional sign and at least one digit from line at pos.
// value saturates far outside any accepted level, so huge numbers stay out of range.
bool readInteger(std::string_view line, std::size_t& pos, std::int64_t& value, std::string_view& token)
{
    while (pos < line.size() && isSpace(line[pos])) {
        ++pos;
    }
    const std::size_t start = pos;
    bool negative = false;
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) {
        negative = line[pos] == '-';
        ++pos;
    }
    if (pos >= line.size() || !isDigit(line[pos])) {
        pos = start;
        return false;
    }
    std::int64_t magnitude = 0;
    while (pos < line.size() && isDigit(line[pos])) {
        if (magnitude < 1000000000000LL) {
            magnitude = magnitude * 10 + (line[pos] - '0');
        }
        ++pos;
    }
    value = negative ? -magnitude : magnitude;
    token = line.substr(start, pos - start);
    return true;
}

std::string lineDetail(std::string_view fileName, int lineNumber, const std::string& what)
{
    return std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + what;
}

// Parses one step line into levels; a separator is exactly one character of any kind.
bool parseStepLine(std::string_view line, std::array<std::int32_t, kVoiceCount>& levels,
                   std::string& what)
{
    if (line.find_first_not_of(" \t\v\f\r") == std::string_view::npos) {
        what = "blank line (expected 12 levels)";
        return false;
    }
    std::size_t pos = 0;
    for (int column = 1; column <= kVoiceCount; ++column) {
        if (column > 1) {
            if (pos >= line.size()) {
                what = "expected 12 levels, found " + std::to_string(column - 1);
                return false;
            }
            ++pos; // the separator
        }
        std::int64_t value = 0;
        std::string_view token;
        if (!readInteger(line, pos, value, token)) {
            what = "expected 12 levels, found " + std::to_string(column - 1);
            return false;
        }
        if (value < 0 || value > kMaxLevel) {
            what = "level " + std::string(token) + " in column " + std::to_string(column) +
                   " out of range 0..9";
            return false;
        }
        levels[static_cast<std::size_t>(column - 1)] = static_cast<std::int32_t>(value);
    }
    return true; // whatever follows the twelfth level is ignored
}

} // namespace

bool readPattern(std::string_view text, std::string_view fileName, int fourMic, int pass,
                 PatternTable& table, std::string& detail)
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
        std::int32_t sums[kGroupCount] = {0, 0, 0};
        for (int v = 0; v < kVoiceCount; ++v) {
            const auto voice = static_cast<Voice>(v);
            const std::int32_t level =
                voiceInPass(voice, fourMic, pass) ? levels[static_cast<std::size_t>(v)] : 0;
            table.levels[static_cast<std::size_t>(v)][row] = level;
            sums[groupIndex(voiceInfo(voice).group)] += level;
        }
        table.kickGroupSum[row] = sums[groupIndex(VoiceGroup::KickGroup)];
        table.snareGroupSum[row] = sums[groupIndex(VoiceGroup::SnareGroup)];
        table.cymbalGroupSum[row] = sums[groupIndex(VoiceGroup::CymbalGroup)];
        ++table.stepCount;
    }
    return true;
}

} // namespace tokka
