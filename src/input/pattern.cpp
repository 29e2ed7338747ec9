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

// Eight characters as a word, the first in the low byte.
std::uint64_t charsAt(const char* p)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// Four bytes into out, the low byte first.
void putLowBytesFirst(std::uint8_t* out, std::uint32_t bytes)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap32(bytes);
#endif
    std::memcpy(out, &bytes, sizeof bytes);
}

// The plain line is tested four characters at a time, each in a 16-bit lane
// of a word: lane arithmetic on values below 0x100 never carries into the
// next lane.
constexpr std::uint64_t kLanes = 0x0001000100010001;
constexpr std::uint64_t kLaneTops = 0x8000 * kLanes;

// The top bit of each lane where the lane holds a digit.
constexpr std::uint64_t digitLanes(std::uint64_t lanes)
{
    return (lanes + (0x8000 - '0') * kLanes) & ~(lanes + (0x8000 - '9' - 1) * kLanes) & kLaneTops;
}

// The top bit of each lane where the lane holds something other than c.
constexpr std::uint64_t otherLanes(std::uint64_t lanes, char c)
{
    return ((lanes ^ static_cast<std::uint64_t>(c) * kLanes) + 0x7FFF * kLanes) & kLaneTops;
}

// The usual step line, twelve one-digit levels, each but the last followed
// by one character that is neither a digit nor a line break, and the line
// break right after the twelfth: read without the general parser, which
// gives the same levels for it. Returns the characters taken, 0 when p does
// not start such a line within the piece.
std::size_t takePlainLine(PatternReader& r, const char* p, const char* end)
{
    constexpr std::size_t kLevelsLength = 2 * kVoiceCount - 1;
    if (static_cast<std::size_t>(end - p) <= kLevelsLength) {
        return 0;
    }
    std::size_t length = kLevelsLength + 1;
    if (p[kLevelsLength] == '\r') {
        if (static_cast<std::size_t>(end - p) <= kLevelsLength + 1 || p[kLevelsLength + 1] != '\n') {
            return 0;
        }
        ++length;
    } else if (p[kLevelsLength] != '\n') {
        return 0;
    }
    PatternTable& table = *r.table;
    if (table.stepCount == kMaxSteps) {
        return 0; // the general parser rejects the step
    }
    constexpr std::uint64_t kEven = 0x00FF00FF00FF00FF;
    std::uint64_t levelsOk = kLaneTops;
    std::uint64_t separatorsOk = kLaneTops;
    StepLevels& levels = table.steps[static_cast<std::size_t>(table.stepCount)];
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint64_t word = charsAt(p + 8 * k);
        const std::uint64_t digits = word & kEven;           // characters 0, 2, 4, 6 of the word
        const std::uint64_t separators = (word >> 8) & kEven; // characters 1, 3, 5, 7
        levelsOk &= digitLanes(digits);
        // The last lane of the last word is the line break, tested above.
        const std::uint64_t lineBreakLane = k == 2 ? 0x8000ull << 48 : 0;
        separatorsOk &= ~digitLanes(separators) & (otherLanes(separators, '\n') | lineBreakLane);
        std::uint64_t values = digits - '0' * kLanes;
        values = (values | values >> 8) & 0x0000FFFF0000FFFF;
        putLowBytesFirst(levels.data() + 4 * k, static_cast<std::uint32_t>(values | values >> 16));
    }
    if ((levelsOk & separatorsOk) != kLaneTops) {
        return 0; // the row written is not counted
    }
    ++table.stepCount;
    ++r.lineNumber;
    return length;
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
