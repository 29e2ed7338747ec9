// What every rejected run prints on standard error: one line of detail,
// starting on a fresh line, since the message before it ends without one.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tokka::test {

inline ::testing::AssertionResult isDetailLine(const std::string& err)
{
    if (err.size() < 9 || err.compare(0, 8, "\ntokka: ") != 0) {
        return ::testing::AssertionFailure() << "not a detail line on a fresh line: " << err;
    }
    if (err.find('\n', 1) != err.size() - 1) {
        return ::testing::AssertionFailure() << "not one line ending the output: " << err;
    }
    return ::testing::AssertionSuccess();
}

} // namespace tokka::test
