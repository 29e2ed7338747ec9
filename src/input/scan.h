// Reading numbers: one integer scanner for the answers, the pattern levels
// and the preset fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tokka {

// As some editors begin a UTF-8 file: skipped by the readers of text, and
// not counted in a line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The C locale's white space, without a library call per character.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Far outside every accepted range: digits beyond it no longer change the
// value, so a number of any length is read in constant space and stays out of range.
constexpr std::int64_t kScanCap = 1000000000000LL;

// An optionally signed decimal integer taken a character at a time, so that
// it can span the pieces a file arrives in.
struct IntegerScan {
    std::int64_t magnitude = 0; // saturates at kScanCap
    bool negative = false;
    bool signTaken = false;
    bool anyDigit = false;
};

// Takes c as the next character of the number: a sign before any digit, then
// digits. False when c cannot continue it; the scan is then unchanged.
constexpr bool scanNext(IntegerScan& s, char c)
{
    if (isDigit(c)) {
        if (s.magnitude < kScanCap) {
            s.magnitude = s.magnitude * 10 + (c - '0');
        }
        s.anyDigit = true;
        return true;
    }
    if ((c == '+' || c == '-') && !s.signTaken && !s.anyDigit) {
        s.negative = c == '-';
        s.signTaken = true;
        return true;
    }
    return false;
}

constexpr std::int64_t valueOf(const IntegerScan& s) { return s.negative ? -s.magnitude : s.magnitude; }

// The whole text as one number (sign, then at least one digit, nothing else)
// within 32 bits.
std::optional<std::int32_t> wholeNumber(std::string_view text);

} // namespace tokka
