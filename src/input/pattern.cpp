// The pattern file reader.
#include "input/pattern.h"

#include <cstring>

namespace tokka {

namespace {

bool reject(PatternReader& r, const std::string& what)
{
    r.failed = true;
    r.detail = r.fileName + ":" + std::to_string(r.lineNumber) + ": " + what;
    return false;
}

// The line ended, or a character that cannot start or continue a level came,
// with only r.column levels read.
bool tooFew(PatternReader& r)
{
    return reject(r, r.allSpace ? "blank line (expected 12 levels)"
                                : "expected 12 levels, found " + std::to_string(r.column));
}

bool storeStep(PatternReader& r)
{
    PatternTable& table = *r.table;
    if (table.stepCount == kMaxSteps) {
        return reject(r, "more than " + std::to_string(kMaxSteps) + " steps");
    }
    table.steps[static_cast<std::size_t>(table.stepCount)] = r.levels;
    ++table.stepCount;
    return true;
}

// The level being read has ended.
bool completeLevel(PatternReader& r)
{
    if (!r.level.anyDigit) {
        return tooFew(r); // a sign without digits
    }
    const std::int64_t value = valueOf(r.level);
    if (value < 0 || value > kMaxLevel) {
        return reject(r, "level " + abbreviated(std::string_view(r.token.data(), r.tokenLength)) + " in column " +
                             std::to_string(r.column + 1) + " out of range 0..9");
    }
    r.levels[static_cast<std::size_t>(r.column)] = static_cast<std::uint8_t>(value);
    ++r.column;
    return r.column < kVoiceCount || storeStep(r);
}

// One character of a line, the line break and a dropped CR excluded.
bool takeChar(PatternReader& r, char c)
{
    r.allSpace = r.allSpace && isSpace(c);
    switch (r.phase) {
    case LinePhase::Start:
        if (c == 'A') {
            r.phase = LinePhase::Skip; // a heading
            return true;
        }
        r.phase = LinePhase::Space;
        [[fallthrough]];
    case LinePhase::Space:
        if (isSpace(c)) {
            return true;
        }
        r.level = IntegerScan{};
        r.tokenLength = 0;
        if (!scanNext(r.level, c)) {
            return tooFew(r);
        }
        r.token[r.tokenLength++] = c;
        r.phase = LinePhase::Number;
        return true;
    case LinePhase::Number:
        if (scanNext(r.level, c)) {
            if (r.tokenLength < r.token.size()) {
                r.token[r.tokenLength++] = c;
            }
            return true;
        }
        if (!completeLevel(r)) {
            return false;
        }
        // The character that ended a level is the separator before the next,
        // whatever it is; after the twelfth, the rest of the line is ignored.
        r.phase = r.column < kVoiceCount ? LinePhase::Space : LinePhase::Skip;
        return true;
    case LinePhase::Skip:
        return true;
    }
    return true;
}

// The usual step line, twelve one-digit levels, each but the last followed
// by one character that is neither a digit nor a line break, and the line
// break right after the twelfth: read without the general parser, which
// gives the same levels for it, at a fraction of its cost. Returns the
// characters taken, 0 when p does not start such a line within the piece.
std::size_t takePlainLine(PatternReader& r, const char* p, const char* end)
{
    constexpr std::size_t kLevelsLength = 2 * kVoiceCount - 1;
    const auto available = static_cast<std::size_t>(end - p);
    const bool crlf = available > kLevelsLength + 1 && p[kLevelsLength] == '\r' && p[kLevelsLength + 1] == '\n';
    if (available <= kLevelsLength || (p[kLevelsLength] != '\n' && !crlf) || r.table->stepCount == kMaxSteps) {
        return 0;
    }
    StepLevels levels;
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        const char digit = p[2 * v];
        const char separator = p[2 * v + 1]; // the line break after the last
        if (!isDigit(digit) || (v + 1 < kVoiceCount && (isDigit(separator) || separator == '\n'))) {
            return 0;
        }
        levels[v] = static_cast<std::uint8_t>(digit - '0');
    }
    r.table->steps[static_cast<std::size_t>(r.table->stepCount++)] = levels;
    ++r.lineNumber;
    return kLevelsLength + (crlf ? 2 : 1);
}

bool endLine(PatternReader& r)
{
    bool ok = true;
    switch (r.phase) {
    case LinePhase::Start: // an empty line
    case LinePhase::Space:
        ok = tooFew(r);
        break;
    case LinePhase::Number:
        ok = completeLevel(r) && (r.column == kVoiceCount || tooFew(r));
        break;
    case LinePhase::Skip:
        break;
    }
    ++r.lineNumber;
    r.phase = LinePhase::Start;
    r.lineStarted = false;
    r.allSpace = true;
    r.column = 0;
    return ok;
}

} // namespace

void startPattern(PatternReader& reader, PatternTable& table, std::string_view fileName)
{
    reader = PatternReader{};
    reader.table = &table;
    reader.fileName = std::string(fileName);
    table.stepCount = 0;
}

bool feedPattern(PatternReader& r, std::string_view piece)
{
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (p < end && !r.failed) {
        if (!r.lineStarted && !r.pendingCR) {
            const std::size_t taken = takePlainLine(r, p, end);
            if (taken != 0) {
                p += taken;
                continue;
            }
        }
        if (r.phase == LinePhase::Skip && !r.pendingCR) {
            // Nothing of a skipped line matters but where it ends.
            const void* lineBreak = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (lineBreak == nullptr) {
                return true;
            }
            p = static_cast<const char*>(lineBreak);
        }
        const char c = *p++;
        if (r.pendingCR) {
            r.pendingCR = false;
            if (c == '\n') {
                endLine(r); // CR LF reads as LF
                continue;
            }
            takeChar(r, '\r');
            if (r.failed) {
                break;
            }
        }
        r.lineStarted = true;
        if (c == '\r') {
            r.pendingCR = true;
        } else if (c == '\n') {
            endLine(r);
        } else {
            takeChar(r, c);
        }
    }
    return !r.failed;
}

bool finishPattern(PatternReader& r)
{
    r.pendingCR = false; // a CR at the very end is dropped like one before LF
    if (!r.failed && r.lineStarted) {
        endLine(r); // a last line without a line break
    }
    return !r.failed;
}

bool readPattern(std::string_view text, std::string_view fileName, PatternTable& table, std::string& detail)
{
    PatternReader reader;
    startPattern(reader, table, fileName);
    const bool ok = feedPattern(reader, text) && finishPattern(reader);
    detail = reader.detail;
    return ok;
}

} // namespace tokka
