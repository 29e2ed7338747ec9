// The pattern file reader.
#include "input/pattern_text.h"
#include "model/text.h"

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
    if (r.allSpace) {
        return reject(r, "blank line (expected 12 levels)");
    }
    // A line that starts with a word or a '#' was meant as a heading.
    const char c = r.firstChar;
    const bool heading = r.column == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#');
    return reject(r, "expected 12 levels, found " + std::to_string(r.column) +
                         (heading ? " (a heading line starts with 'A')" : ""));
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
        r.firstChar = c;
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

constexpr int kByteOrderMarkSize = static_cast<int>(kByteOrderMark.size());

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

void takeCharOfLine(PatternReader& r, char c)
{
    r.lineStarted = true;
    takeChar(r, c);
}

// Takes the byte-order mark at the start of the file, whole or in pieces.
// Bytes that began like one but are not belong to the first line.
const char* skipByteOrderMark(PatternReader& r, const char* p, const char* end)
{
    while (r.atFileStart && p < end) {
        if (*p == kByteOrderMark[static_cast<std::size_t>(r.bomMatched)]) {
            ++p;
            r.atFileStart = ++r.bomMatched < kByteOrderMarkSize;
        } else {
            r.atFileStart = false;
            for (int i = 0; i < r.bomMatched; ++i) {
                takeCharOfLine(r, kByteOrderMark[static_cast<std::size_t>(i)]);
            }
        }
    }
    return p;
}

// Where the rest of a skipped line ends: at its line break or its CR.
const char* endOfSkipped(const char* p, const char* end)
{
    while (p < end && *p != '\n' && *p != '\r') {
        ++p;
    }
    return p;
}

// A CR that no LF follows: it ends a heading or a line that holds its
// twelve levels, as old files end their lines; before the twelfth level it
// is the white space it looks like.
void takeLoneCR(PatternReader& r)
{
    takeChar(r, '\r');
    if (!r.failed && r.phase == LinePhase::Skip) {
        endLine(r);
    }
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
    if (r.atFileStart) {
        p = skipByteOrderMark(r, p, end);
    }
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
            p = endOfSkipped(p, end);
            if (p == end) {
                return true;
            }
        }
        const char c = *p++;
        if (r.pendingCR) {
            r.pendingCR = false;
            if (c == '\n') {
                endLine(r); // CR LF reads as LF
                continue;
            }
            takeLoneCR(r);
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
    if (r.atFileStart) {
        // The file ended inside what began like a byte-order mark.
        r.atFileStart = false;
        for (int i = 0; i < r.bomMatched; ++i) {
            takeCharOfLine(r, kByteOrderMark[static_cast<std::size_t>(i)]);
        }
    }
    r.pendingCR = false; // a CR at the very end is dropped like one before LF
    if (!r.failed && r.lineStarted) {
        endLine(r); // a last line without a line break
    }
    return !r.failed;
}

} // namespace tokka
